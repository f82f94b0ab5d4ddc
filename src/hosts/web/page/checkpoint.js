// The checkpoint in IndexedDB: the database "school-story", object store "lastFrame", key
// "gotoLastFrame", written with strict durability so that a save counts once it is on disk.
// Opened and read from the page's head (boot.js), while the rest of the page is read.
//
// Implements: a time limit on the open and the read, past which (or on any failure) the story
// plays without persistence, with one warning; a database of the name without the object store
// (not the story's) replaced by a new one; every save on its own, a failed one warned of once
// and the next one going on, the database opened again where the browser closed it (the site's
// data cleared while the story plays). Does not: keep anything but the one number.
"use strict";

const CHECKPOINT = { database: "school-story", version: 1, store: "lastFrame", key: "gotoLastFrame" };
// The browser's storage answers in milliseconds; one stuck (another tab's upgrade that never
// ends, a broken profile) would otherwise hold the story's start for good.
const CHECKPOINT_LIMIT_MS = 4000;
// Beside the checkpoint, in local storage: one has been stored, which the next page knows
// before the database answers (first_frames.js draws no first launch's pictures then). The
// database stays the truth: a checkpoint without the hint opens all the same.
const CHECKPOINT_HINT = "school-story:checkpoint";

const checkpointWarn = (text) => console.warn("school-story: warning: " + text);

// A request's result, or its error.
function checkpointRequest(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// `promise`, or "late" once `ms` have passed; what comes later goes to `late`.
function checkpointWithin(promise, ms, late) {
  let timer = 0, settled = false;
  const limit = new Promise((resolve) => { timer = setTimeout(() => resolve("late"), ms); });
  return Promise.race([promise.finally(() => { settled = true; clearTimeout(timer); }), limit])
    .then((result) => {
      if (!settled) promise.then(late, () => {});
      return result;
    });
}

// The story's database, made if there is none. One of the name without the object store is
// not the story's (or was damaged), and is replaced; one of a later version that has it is
// used as it is.
async function checkpointDatabase() {
  const open = (version) => {
    const request = version ? indexedDB.open(CHECKPOINT.database, version) : indexedDB.open(CHECKPOINT.database);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(CHECKPOINT.store)) request.result.createObjectStore(CHECKPOINT.store);
    };
    return checkpointRequest(request);
  };
  let db;
  try {
    db = await open(CHECKPOINT.version);
  } catch (e) {
    if (!e || e.name !== "VersionError") throw e;
    db = await open(0);
  }
  if (db.objectStoreNames.contains(CHECKPOINT.store)) return db;
  db.close();
  await checkpointRequest(indexedDB.deleteDatabase(CHECKPOINT.database));
  const made = await open(CHECKPOINT.version);
  checkpointWarn(`the browser's ${CHECKPOINT.database} database was not the story's; replaced`);
  return made;
}

// Resolves to [database or null, stored value or undefined], within the time limit.
function checkpointOpen() {
  const work = (async () => {
    const db = await checkpointDatabase();
    try {
      const read = db.transaction(CHECKPOINT.store, "readonly").objectStore(CHECKPOINT.store).get(CHECKPOINT.key);
      return [db, await checkpointRequest(read)];
    } catch (e) {
      db.close();
      throw e;
    }
  })();
  const without = [null, undefined];
  return checkpointWithin(work, CHECKPOINT_LIMIT_MS, ([db]) => db.close()).then((result) => {
    if (result !== "late") return result;
    checkpointWarn(`the checkpoint store did not answer within ${CHECKPOINT_LIMIT_MS / 1000} s; playing without one`);
    return without;
  }, (e) => {
    checkpointWarn(`no checkpoint store here (${(e && e.name) || e}); playing without one`);
    return without;
  });
}

// The writer of saves to `db` (none: the story plays without persistence); `note` tells a test
// each one on disk. Saves are written in order, each one on its own.
function checkpointWriter(db, note) {
  if (!db) return () => {};
  let current = null;
  // The browser closes the connection when the site's data is cleared; another tab's upgrade
  // asks for it. The next save opens it again.
  const use = (d) => {
    current = d;
    d.onclose = () => { if (current === d) current = null; };
    d.onversionchange = () => { d.close(); if (current === d) current = null; };
  };
  use(db);

  const put = async (value) => {
    if (!current) {
      const d = await checkpointWithin(checkpointDatabase(), CHECKPOINT_LIMIT_MS, (late) => late.close());
      if (d === "late") throw new Error(`the store did not answer within ${CHECKPOINT_LIMIT_MS / 1000} s`);
      use(d);
    }
    const d = current;
    await new Promise((resolve, reject) => {
      const tx = d.transaction(CHECKPOINT.store, "readwrite", { durability: "strict" });
      tx.oncomplete = resolve;
      tx.onabort = () => reject(tx.error || new Error("the write was abandoned"));
      tx.objectStore(CHECKPOINT.store).put(value, CHECKPOINT.key);
    });
  };

  const save = async (value) => {
    try {
      try {
        await put(value);
      } catch (e) {
        if (!e || e.name !== "InvalidStateError") throw e;
        current = null; // closed under us, before the browser said so
        await put(value);
      }
      note("stored " + value);
      // The hint that lets the next page know before its database answers (first_frames.js).
      try { localStorage.setItem(CHECKPOINT_HINT, "1"); } catch (e) { /* the database says it */ }
    } catch (e) {
      checkpointWarn(`checkpoint ${value} could not be saved (${(e && (e.name === "Error" ? e.message : e.name)) || e})`);
    }
  };

  let writes = Promise.resolve();
  return (value) => { writes = writes.then(() => save(value)); };
}
