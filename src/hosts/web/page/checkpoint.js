// The checkpoint in IndexedDB: the store "school-story", object store "lastFrame", key
// "gotoLastFrame", written with strict durability so that a save counts once it is on disk.
// Opened and read from the page's head (boot.js), while the rest of the page is read.
"use strict";

// Resolves to [store or null, stored value or undefined].
function checkpointOpen() {
  const open = () => new Promise((resolve) => {
    let request;
    try { request = indexedDB.open("school-story", 1); } catch (e) { resolve(null); return; }
    request.onupgradeneeded = () => request.result.createObjectStore("lastFrame");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => { console.warn("school-story: warning: no checkpoint store here; playing without one"); resolve(null); };
  });
  const read = (store) => (!store ? Promise.resolve(undefined) : new Promise((resolve) => {
    const get = store.transaction("lastFrame", "readonly").objectStore("lastFrame").get("gotoLastFrame");
    get.onsuccess = () => resolve(get.result);
    get.onerror = () => resolve(undefined);
  }));
  return open().then(async (store) => [store, await read(store)]);
}

// The writer of saves to `db` (or none, without a store); `note` tells a test each one on disk.
function checkpointWriter(db, note) {
  let writes = Promise.resolve();
  return (value) => {
    if (!db) return;
    // In order, each one committed to disk before it counts.
    writes = writes.then(() => new Promise((resolve) => {
      const tx = db.transaction("lastFrame", "readwrite", { durability: "strict" });
      tx.objectStore("lastFrame").put(value, "gotoLastFrame");
      tx.oncomplete = () => { note("stored " + value); resolve(); };
      tx.onerror = tx.onabort = () => { console.warn("school-story: warning: the checkpoint could not be saved"); resolve(); };
    }));
  };
}
