// The story for phones in a real browser: Debian's chromium driven by playwright-core, a phone
// context (390x844 at 3x, touch), the built site served on 127.0.0.1. Taps are real touch events
// at the places the page reports; the page never taps for the test.
//   node --test tests/web/web_test.mjs     (SITE=build-web/site HEADLESS=build/school-story)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, mkdirSync, readFileSync, writeFileSync, cpSync, readdirSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, extname } from "node:path";
import { createServer } from "node:http";
import { chromium } from "playwright-core";
import { packCodeSite, removePackCodeSite } from "./pack_site.mjs";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);
const SITE = resolve(process.env.SITE || join(ROOT, "build-web/site"));
const HEADLESS = resolve(process.env.HEADLESS || join(ROOT, "build/school-story"));
const SHOTS = process.env.SCHOOL_STORY_SCREENSHOTS;
const WAIT = 30000;
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).stdout.trim();
    if (found) return found;
  }
  throw new Error("no chromium on PATH (set CHROMIUM)");
}
const CHROMIUM = findChromium();
// Chromium reaches for the network at every start; this machine's is closed.
const FLAGS = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--autoplay-policy=user-gesture-required"];

let server, base, browser;

before(async () => {
  assert.ok(existsSync(join(SITE, "index.html")), `no site in ${SITE}: run scripts/build-web`);
  server = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), SITE, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  base = await new Promise((ok, fail) => {
    server.stdout.on("data", (d) => { const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]); });
    server.on("exit", () => fail(new Error("the server did not start")));
  });
  browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
});

after(async () => {
  await browser?.close();
  server?.kill();
  removePackCodeSite();
});

// ---- helpers --------------------------------------------------------------------------------

// The checkpoint a former run left, written where the page keeps it (with the hint beside it in
// local storage, unless `hint` is false: a page from before the hint), from another page of the
// site so that the story's own page has had no script call when it loads.
async function storeCheckpoint(page, value, site = base, hint = true) {
  await page.goto(site + "manifest.webmanifest");
  if (hint) await page.evaluate(() => localStorage.setItem("school-story:checkpoint", "1"));
  await page.evaluate((v) => new Promise((ok, fail) => {
    const r = indexedDB.open("school-story", 1);
    r.onupgradeneeded = () => r.result.createObjectStore("lastFrame");
    r.onsuccess = () => {
      const tx = r.result.transaction("lastFrame", "readwrite");
      tx.objectStore("lastFrame").put(v, "gotoLastFrame");
      tx.oncomplete = () => { r.result.close(); ok(); };
      tx.onerror = () => fail(tx.error);
    };
  }), value);
}

async function open(context, { stored, url = "?trace" } = {}) {
  const page = await context.newPage();
  page.lines = [];
  page.on("console", (m) => page.lines.push(m.text()));
  page.on("pageerror", (e) => page.lines.push("pageerror: " + e.message));
  if (stored !== undefined) await storeCheckpoint(page, stored);
  await page.goto(base + url);
  await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
  await page.evaluate(() => window.schoolStory.ready);
  return page;
}

// Headless chromium never hides a page: this one can be told it is hidden as a browser tells it.
async function openHideable(context, hidden = false) {
  await context.addInitScript((h) => {
    window.__hidden = h;
    Object.defineProperty(Document.prototype, "hidden", { get: () => window.__hidden });
    Object.defineProperty(Document.prototype, "visibilityState", { get: () => (window.__hidden ? "hidden" : "visible") });
  }, hidden);
  const page = await open(context);
  page.setHidden = (hidden) => page.evaluate((h) => {
    window.__hidden = h;
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  return page;
}

const trace = (page) => page.evaluate(() => window.schoolStory.trace);
// The frames entered so far, in order.
const entered = async (page) => (await trace(page)).filter((l) => l.startsWith("enter ")).map((l) => +l.slice(6));
const TITLE_SEQUENCE = Array.from({ length: 81 }, (_, i) => i + 1); // up to the menu
const state = (page) => page.evaluate(() => window.schoolStory.state());

async function waitTrace(page, line) {
  await page.waitForFunction((l) => window.schoolStory.trace.includes(l), line, { timeout: WAIT });
}

// A console note of the page's ("school-story: " + note), said once it is.
async function waitNote(page, note) {
  const line = "school-story: " + note;
  for (let i = 0; i < WAIT / 50 && !page.lines.includes(line); ++i) await page.waitForTimeout(50);
  assert.ok(page.lines.includes(line), `never said "${line}": ${page.lines.join("\n")}`);
}

async function waitHeld(page) {
  await page.waitForFunction(() => window.schoolStory.state().endsWith(" held"), null, { timeout: WAIT });
}

// A real touch (or, in a context without touch, a click) at the middle of a target the page
// reports.
async function tap(page, name) {
  const handle = await page.waitForFunction((n) => window.schoolStory.targets()[n], name, { timeout: WAIT });
  const [x, y, w, h] = await handle.jsonValue();
  if (page.noTouch) await page.mouse.click(x + w / 2, y + h / 2);
  else await page.touchscreen.tap(x + w / 2, y + h / 2);
}

// The page's worker made with `name`, once there is one (and not one stopped meanwhile).
async function workerNamed(page, name) {
  for (const worker of page.workers()) {
    if (await worker.evaluate(() => self.name).catch(() => "") === name) return worker;
  }
  return null;
}

async function closeInterstitial(page) {
  await waitTrace(page, "ad show");
  await tap(page, "ad:close");
  await waitTrace(page, "log interstitialClosed house interstitial");
}

async function shot(page, name, settle = 2600) {  // by default past a resumed launch's "Welcome back"
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.waitForTimeout(settle);
  await page.screenshot({ path: join(SHOTS, `web-${name}.png`) });
}

// The trace of the same taps in the headless mode (run after each), from a store holding `stored`.
function headlessTrace(taps, stored) {
  const data = mkdtempSync(join(tmpdir(), "school-story-web-"));
  try {
    if (stored !== undefined) {
      execFileSync("python3", ["-c", `import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE entries(key TEXT PRIMARY KEY, value)")
db.execute("INSERT INTO entries VALUES ('gotoLastFrame', ?)", (int(sys.argv[2]),))
db.commit()`, join(data, "lastFrame.sqlite"), String(stored)]);
    }
    const script = ["run", ...taps.flatMap((t) => [`tap ${t}`, "run"])].join("\n") + "\n";
    const out = execFileSync(HEADLESS, ["--headless", "--data-dir", data], { input: script, encoding: "utf8" });
    return out.split("\n").filter((l) => l && !l.startsWith("ad ") && !l.startsWith("log "));
  } finally {
    rmSync(data, { recursive: true, force: true });
  }
}

async function browserTrace(taps, stored) {
  const context = await browser.newContext(PHONE);
  try {
    const page = await open(context, { stored });
    await waitHeld(page);
    await closeInterstitial(page);
    for (const t of taps) {
      const before = (await trace(page)).length;
      await tap(page, t);
      await page.waitForFunction((n) => window.schoolStory.trace.length > n, before, { timeout: WAIT });
      await waitHeld(page);
    }
    return (await trace(page)).filter((l) => !l.startsWith("ad ") && !l.startsWith("log "));
  } finally {
    await context.close();
  }
}

// ---- the tests ------------------------------------------------------------------------------

test("a first launch plays the title sequence and holds at the menu with no animation loop", async () => {
  const context = await browser.newContext(PHONE);
  await context.addInitScript(() => {
    // Counts the animation frames and timers the page asks for.
    window.__frames = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (f) => { window.__frames += 1; return request(f); };
    const later = window.setTimeout.bind(window);
    window.setTimeout = (f, ms) => { window.__frames += 1; return later(f, ms); };
  });
  const page = await open(context);
  await waitTrace(page, "enter 81");
  assert.deepEqual(await entered(page), TITLE_SEQUENCE);
  await closeInterstitial(page);
  await shot(page, "menu");
  assert.equal(await state(page), "state 81 held");
  assert.equal(await page.evaluate(() => window.schoolStory.stage()),
    "stage ButtonCredit ButtonPlay facebook instagram twitter");
  // The story runs in the loop's worker: its timers are counted there.
  const loop = await workerNamed(page, "story-loop");
  assert.ok(loop, "no worker runs the story's loop");
  await loop.evaluate(() => {
    self.__timers = 0;
    const later = self.setTimeout.bind(self);
    self.setTimeout = (f, ms) => { self.__timers += 1; return later(f, ms); };
    const request = self.requestAnimationFrame?.bind(self);
    if (request) self.requestAnimationFrame = (f) => { self.__timers += 1; return request(f); };
  });
  const frames = await page.evaluate(() => window.__frames);
  await page.waitForTimeout(1500);
  assert.equal(await page.evaluate(() => window.__frames), frames, "a held frame asked for animation frames or timers");
  assert.equal(await loop.evaluate(() => self.__timers), 0, "a held frame asked the loop for timers");
  assert.ok(!(await trace(page)).includes("enter 82"));
  // Play's segment is stepped in the worker, and the page's thread does nothing for it (waited
  // for from here: a wait in the page would set timers of its own there).
  const [x, y, w, h] = await page.evaluate(() => window.schoolStory.targets().ButtonPlay);
  await page.touchscreen.tap(x + w / 2, y + h / 2);
  await new Promise((done) => setTimeout(done, 1000));
  assert.ok((await trace(page)).includes("enter 85"));
  assert.ok(await loop.evaluate(() => self.__timers) > 0, "the loop's worker stepped no frame");
  assert.equal(await page.evaluate(() => window.__frames), frames, "the page asked for timers while a segment played");
  await context.close();
});

test("a hidden page stops the title sequence where it is, and it goes on from there when shown", async () => {
  const context = await browser.newContext(PHONE);
  const page = await openHideable(context);
  await waitTrace(page, "enter 20");
  await page.setHidden(true);
  await page.waitForTimeout(300); // what the loop told before it heard
  const before = (await entered(page)).length;
  await page.waitForTimeout(1500);
  assert.equal((await entered(page)).length, before, "frames were entered while the page was hidden");
  assert.ok(before < 60, `the title sequence ran on to ${before}`);
  await page.setHidden(false);
  await waitTrace(page, "enter 81");
  assert.deepEqual(await entered(page), TITLE_SEQUENCE, "a frame skipped or entered twice");
  await context.close();
});

test("a page hidden as its story starts, or while its workers start, plays nothing until shown", async () => {
  const cases = [
    // Hidden before the page's scripts run: the story starts on frame 1, standing still.
    ["hidden from the start", null, [1]],
    // Hidden in the task that starts the workers, after the story's start was sent to them.
    ["hidden as the workers start", () => {
      const Real = window.Worker;
      window.Worker = function (url, options) {
        if (options && options.name === "story-loop") queueMicrotask(() => {
          window.__hidden = true;
          document.dispatchEvent(new Event("visibilitychange"));
        });
        return new Real(url, options);
      };
    }, null],
  ];
  for (const [what, init, before] of cases) {
    const context = await browser.newContext(PHONE);
    if (init) await context.addInitScript(init);
    const page = await openHideable(context, !init);
    assert.ok(await page.evaluate(() => document.hidden), what);
    await page.waitForTimeout(300); // what the loop told before it heard
    const first = await entered(page);
    await page.waitForTimeout(1500); // time enough for frames the hidden story must not play
    assert.deepEqual(await entered(page), first, `${what}: frames were entered while the page was hidden`);
    if (before) assert.deepEqual(first, before, what);
    assert.ok(await workerNamed(page, "story-loop"), what);
    await page.setHidden(false);
    await waitTrace(page, "enter 81");
    assert.deepEqual(await entered(page), TITLE_SEQUENCE, `${what}: a frame skipped or entered twice`);
    await context.close();
  }
});

test("Play and the prelude tapped by touch reach 96, and a reload resumes there", async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context);
  await waitHeld(page);
  await closeInterstitial(page);
  // A press on one control released on another is no tap.
  const t = await page.evaluate(() => window.schoolStory.targets());
  const client = await context.newCDPSession(page);
  const touch = (type, [x, y, w, h]) => client.send("Input.dispatchTouchEvent",
    { type, touchPoints: type === "touchEnd" ? [] : [{ x: x + w / 2, y: y + h / 2 }] });
  await touch("touchStart", t.ButtonPlay);
  await touch("touchMove", t.ButtonCredit);
  await touch("touchEnd", t.ButtonCredit);
  await page.waitForTimeout(300);
  assert.equal(await state(page), "state 81 held");
  await tap(page, "ButtonPlay");
  await waitTrace(page, "enter 85");
  await tap(page, "button");
  await waitTrace(page, "enter 91");
  await tap(page, "button");
  await waitTrace(page, "save 96");
  for (let i = 0; i < WAIT / 20 && !page.lines.includes("school-story: stored 96"); ++i) await page.waitForTimeout(20);
  await page.reload();
  await page.evaluate(() => window.schoolStory.ready);
  await waitTrace(page, "enter 96");
  const again = await trace(page);
  assert.ok(!again.includes("enter 2"), "the reload played the title sequence");
  await context.close();
});

test("a resumed hub starts its music, and a visited place shows on its return", async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context, { stored: 691 });
  await waitTrace(page, "cue navigate channelAsh 0 100000");
  assert.equal(await state(page), "state 691 held");
  await closeInterstitial(page);
  await tap(page, "navigation1");
  await waitTrace(page, "enter 693");
  await tap(page, "button");
  await waitTrace(page, "enter 694");
  await tap(page, "button");
  await page.waitForFunction(() => window.schoolStory.state() === "state 691 held", null, { timeout: WAIT });
  // The accessible buttons over the canvas say so too, once the hub is drawn again.
  await page.waitForFunction(() => [...document.querySelectorAll("#controls button")]
    .some((b) => b.textContent === "\u2713 Place 1"), null, { timeout: WAIT });
  await shot(page, "hub");
  await context.close();
});

test("a screen reader's buttons reach what a tap would: the interstitial's own, then the menu's", async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context);
  await waitTrace(page, "enter 81");
  const read = () => page.evaluate(() => [document.getElementById("live").textContent,
    [...document.querySelectorAll("#controls button")].map((b) => b.textContent)]);
  await page.waitForFunction(() => document.getElementById("live").textContent.startsWith("An advert"), null, { timeout: WAIT });
  // Play lies under the interstitial: a tap cannot reach it, and neither can a button.
  assert.deepEqual(await read(), ["An advert covers the story. Main menu. Tap Play to begin.",
    ["Advert: visit the maker's page", "Close the advert"]]);
  // A screen reader activates a button with a click, as here.
  const press = (label) => page.locator("#controls button", { hasText: label }).dispatchEvent("click");
  await press("Close the advert");
  await waitTrace(page, "log interstitialClosed house interstitial");
  await page.waitForFunction(() => document.querySelectorAll("#controls button").length > 2, null, { timeout: WAIT });
  assert.deepEqual(await read(), ["Main menu. Tap Play to begin.",
    ["Advert: more stories from the maker", "Sound is on: turn it off", "Play", "Credits", "Facebook",
      "Instagram", "Twitter"]]);
  await press("Play");
  await waitTrace(page, "enter 85");
  await context.close();
});

test("the back gesture and a key press end the story with nothing after exit", async () => {
  for (const how of ["back", "key"]) {
    const context = await browser.newContext(PHONE);
    const page = await open(context, { stored: 96 });
    await waitTrace(page, "enter 96");
    // A player who has tapped: the browser skips history entries of pages never touched.
    await closeInterstitial(page);
    // The back gesture: a step back through the history, as the phone takes it.
    if (how === "back") await page.evaluate(() => { history.back(); });
    else await page.keyboard.press("q");
    await waitTrace(page, "exit");
    const lines = await trace(page);
    assert.equal(lines.at(-1), "exit", `${how}: ${lines.slice(-3)}`);
    assert.ok(await page.isVisible("#ended"), `${how}: no end screen`);
    // Closed by the player, which is not the story's own ending: where the next launch opens it.
    assert.equal(await page.textContent("#ended p"), "You closed the story. Next time: Episode 1 of 16.");
    if (how === "key") await shot(page, "end");
    await page.waitForTimeout(300);
    assert.equal((await trace(page)).at(-1), "exit", `${how}: something ran after exit`);
    await context.close();
  }
});

test("the sound switch mutes through the page's Web Audio gain, is kept apart from the checkpoint, and leaves the trace as it was", async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context, { stored: 96 });
  await waitHeld(page);
  await closeInterstitial(page); // a tap: the audio runs from now
  await tap(page, "sound:switch");
  await page.waitForFunction(() => [...document.querySelectorAll("#controls button")]
    .some((b) => b.textContent === "Sound is off: turn it on"), null, { timeout: WAIT });
  assert.ok(page.lines.includes("school-story: sound off gain 0"), page.lines.join("\n"));
  await shot(page, "sound-off");
  for (const frame of [111, 112]) {
    await tap(page, "button");
    await waitTrace(page, `enter ${frame}`);
  }
  // A muted cue is still a cue: traced, and started, unheard.
  for (let i = 0; i < WAIT / 50 && !page.lines.includes("school-story: sound TrackRoom"); ++i) await page.waitForTimeout(50);
  assert.ok(page.lines.includes("school-story: sound TrackRoom"), "the muted cue did not start");
  const got = (await trace(page)).filter((l) => !l.startsWith("ad ") && !l.startsWith("log "));
  assert.deepEqual(got, headlessTrace(["button", "button"], 96));
  // The setting is the page's own, in local storage; the checkpoint's database holds the checkpoint alone.
  assert.equal(await page.evaluate(() => localStorage.getItem("school-story:sound")), "off");
  const keys = await page.evaluate(() => new Promise((ok) => {
    const r = indexedDB.open("school-story", 1);
    r.onsuccess = () => { const q = r.result.transaction("lastFrame").objectStore("lastFrame").getAllKeys(); q.onsuccess = () => ok(q.result); };
  }));
  assert.deepEqual(keys, ["gotoLastFrame"]);
  // The next visit starts muted, and the switch turns it on again.
  await page.reload();
  await page.evaluate(() => window.schoolStory.ready);
  await closeInterstitial(page);
  await page.waitForFunction(() => [...document.querySelectorAll("#controls button")]
    .some((b) => b.textContent === "Sound is off: turn it on"), null, { timeout: WAIT });
  await page.locator("#controls button", { hasText: "Sound is off" }).dispatchEvent("click");
  for (let i = 0; i < WAIT / 50 && !page.lines.includes("school-story: sound on gain 1"); ++i) await page.waitForTimeout(50);
  assert.ok(page.lines.includes("school-story: sound on gain 1"), page.lines.join("\n"));
  await shot(page, "sound-on");
  await context.close();
});

test("after the first visit the story loads and plays offline", async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: WAIT })
    .catch(() => page.reload());
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: WAIT });
  await context.setOffline(true);
  await page.reload();
  await page.evaluate(() => window.schoolStory.ready);
  await waitTrace(page, "enter 81");
  assert.equal(await state(page), "state 81 held");
  await context.close();
});

// The players' site, built without an art pack (the other tests play it), against the one built
// with the pack's code: what only the pack's code and a maker's preview's name is in neither
// its page nor its service worker.
test("a site built without an art pack carries none of the pack's code, nor a maker's preview's", (t) => {
  if (existsSync(join(SITE, "assets.json"))) { t.skip("the site was built with an art pack"); return; }
  // The pack's layout and list, frame 1's picture, the pack's cache; the preview's story and status.
  const marks = ["layout.txt", "assets.json", "first-picture", "pack-cache/", "preview/story", "preview/status"];
  const text = (site) => readFileSync(join(site, "index.html"), "utf8") + readFileSync(join(site, "sw.js"), "utf8");
  const players = text(SITE);
  assert.deepEqual(marks.filter((m) => players.includes(m)), []);
  const packed = text(packCodeSite());
  assert.deepEqual(marks.filter((m) => !packed.includes(m)), ["preview/story", "preview/status"]);
});

test("the first tap unlocks the audio and a cue then plays", async () => {
  // No script call on the story's page before the taps: a page.evaluate would count as a user
  // gesture. The places are the picture's own: at 390x844 the 540x960 picture is 390 wide and
  // starts 75.3 px down. The story resumes at 96, where Next stands bottom right.
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  await storeCheckpoint(page, 96);
  await page.goto(base + "?trace");
  const waitLine = async (text) => {
    for (let i = 0; i < WAIT / 50 && !lines.includes(text); ++i) await page.waitForTimeout(50);
    return lines.includes(text);
  };
  assert.ok(await waitLine("interstitialShown house interstitial"), "no interstitial: " + lines.join("\n"));
  assert.ok(!lines.includes("school-story: audio running"), "the audio ran before any tap");
  const at = (x, y) => page.touchscreen.tap(x * 390 / 540, 75.33 + y * 390 / 540);
  await at(500, 40);   // the interstitial's close box
  assert.ok(await waitLine("interstitialClosed house interstitial"), "not closed: " + lines.join("\n"));
  assert.ok(await waitLine("school-story: audio running"), "not running: " + lines.join("\n"));
  await at(451, 910);  // Next: 111 silences
  await page.waitForTimeout(200);
  await at(451, 910);  // Next: 112 cues the room music
  assert.ok(await waitLine("school-story: sound TrackRoom"), "no sound: " + lines.join("\n"));
  assert.equal(await page.evaluate(() => window.schoolStory.state()), "state 112 held");
  await context.close();
});

test("the same taps give the same trace in the browser as in the headless mode", async () => {
  const cases = [
    { name: "episode 1 into 243", stored: undefined,
      taps: ["ButtonPlay", "button", "button", "button", "button", "buttontest", "button", "button",
        "button", "button", "one2", "button", "button", "button", ...Array(11).fill("button"), "button"] },
    { name: "through a hub", stored: 691, taps: ["navigation1", "button", "button", "navigation3", "button"] },
    { name: "through a route confirmation", stored: 2294,
      taps: ["button", "button", "button", "button", "button", "button", "button", "buttonawake", "navigation1",
        "navigation1", "navigation2", "button", "temporary", "button", "zeroyes"] },
  ];
  for (const c of cases) {
    const expected = headlessTrace(c.taps, c.stored);
    const got = await browserTrace(c.taps, c.stored);
    assert.deepEqual(got, expected, c.name);
  }
});

test("a first launch's first pictures are drawn before its module arrives, and the story carries on at the frame due", async () => {
  // The module held back until released: what the stage shows meanwhile. Each case: whether the
  // first pictures are drawn (only where the story opens on frame 1 as a first launch does).
  const cases = [
    { what: "a first launch", drawn: true },
    { what: "a checkpoint stored before the hint was kept", stored: 96, hint: false, drawn: true, at: 96 },
    { what: "a checkpoint stored", stored: 96, drawn: false, at: 96 },
    { what: "makers' frame numbers", url: "?trace&frames", drawn: false },
    { what: "the sound switched off", sound: "off", drawn: false },
    { what: "a page hidden as it is read", hidden: true, drawn: false },
  ];
  for (const c of cases) {
    const context = await browser.newContext(PHONE);
    let release;
    const held = new Promise((ok) => { release = ok; });
    await context.route("**/school-story.wasm", async (route) => { await held; await route.continue(); });
    if (c.hidden) {
      await context.addInitScript(() => {
        window.__hidden = true;
        Object.defineProperty(Document.prototype, "hidden", { get: () => window.__hidden });
      });
    }
    const page = await context.newPage();
    const lines = [];
    page.on("console", (m) => lines.push(m.text()));
    if (c.stored !== undefined) await storeCheckpoint(page, c.stored, base, c.hint !== false);
    if (c.sound) {
      await page.goto(base + "manifest.webmanifest");
      await page.evaluate((v) => localStorage.setItem("school-story:sound", v), c.sound);
    }
    await page.goto(base + (c.url || "?trace"));
    await page.waitForTimeout(1200); // 28 frames' time: past the last first picture
    const before = await page.evaluate(() => ({
      canvases: document.querySelectorAll("#stage canvas").length,
      loading: !!document.getElementById("loading"),
      drawn: window.schoolStory ? window.schoolStory.drawnFrames.slice() : null,
    }));
    assert.equal(before.canvases, c.drawn ? 2 : 1, c.what);
    assert.equal(before.loading, !c.drawn, `${c.what}: the loading sign`);
    assert.equal(lines.includes("school-story: shown"), c.drawn, `${c.what}: ${lines.join("\n")}`);
    if (c.drawn) assert.deepEqual(before.drawn, Array.from({ length: 24 }, (_, i) => i + 1), c.what);
    if (c.hidden) {
      await page.evaluate(() => { window.__hidden = false; document.dispatchEvent(new Event("visibilitychange")); });
    }
    release();
    await page.evaluate(() => window.schoolStory.ready);
    if (c.at) {
      await waitTrace(page, `enter ${c.at}`);
      assert.ok(!(await trace(page)).includes("enter 2"), `${c.what}: the title sequence played`);
      assert.equal(await page.evaluate(() => localStorage.getItem("school-story:checkpoint")), "1", `${c.what}: no hint`);
    } else {
      await waitTrace(page, "enter 81");
      assert.deepEqual(await entered(page), TITLE_SEQUENCE, `${c.what}: a frame skipped or entered twice`);
    }
    // The renderer's own picture took the first pictures' place.
    await page.waitForFunction(() => document.querySelectorAll("#stage canvas").length === 1, null, { timeout: WAIT });
    if (c.what === "a first launch") {
      // Its first picture is a frame past the first pictures, the one due by the story's clock
      // from frame 1 on screen, and none out of order (an advert's arrival draws one again).
      await page.waitForFunction(() => window.schoolStory.drawnFrames.includes(81), null, { timeout: WAIT });
      const frames = await page.evaluate(() => window.schoolStory.draws.map((t, i) => [t, window.schoolStory.drawnFrames[i]])
        .sort((a, b) => a[0] - b[0]).map(([, f]) => f));
      assert.ok(frames[24] > 24, `the story started over: ${frames.slice(0, 30)}`);
      assert.ok(frames.every((f, i) => !i || f >= frames[i - 1]), `frames out of order: ${frames}`);
      // And its trace is the headless one.
      await waitHeld(page);
      await closeInterstitial(page);
      const got = (await trace(page)).filter((l) => !l.startsWith("ad ") && !l.startsWith("log "));
      assert.deepEqual(got, headlessTrace([], undefined), c.what);
    }
    await context.close();
  }
});

test("a checkpoint on disk survives the browser killed right after it", async () => {
  for (let round = 0; round < 3; ++round) {
    const profile = mkdtempSync(join(tmpdir(), "school-story-profile-"));
    const launch = async () => {
      const args = [...FLAGS, "--headless=new", `--user-data-dir=${profile}`, "--remote-debugging-port=0",
        ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), "about:blank"];
      const proc = spawn(CHROMIUM, args, { detached: true, stdio: ["ignore", "ignore", "pipe"] });
      const endpoint = await new Promise((ok, fail) => {
        let text = "";
        proc.stderr.on("data", (d) => { text += d; const m = /DevTools listening on (ws:\S+)/.exec(text); if (m) ok(m[1]); });
        proc.on("exit", () => fail(new Error("chromium ended: " + text)));
      });
      const cdp = await chromium.connectOverCDP(endpoint);
      return { proc, cdp, context: cdp.contexts()[0] };
    };
    try {
      const first = await launch();
      const page = await open(first.context);
      page.noTouch = true;  // the browser's own profile: a desktop window, clicked
      await waitHeld(page);
      await closeInterstitial(page);
      for (const [control, frame] of [["ButtonPlay", 85], ["button", 91], ["button", 96]]) {
        await tap(page, control);
        await waitTrace(page, `enter ${frame}`);
      }
      for (let i = 0; i < WAIT / 20 && !page.lines.includes("school-story: stored 96"); ++i) await page.waitForTimeout(20);
      assert.ok(page.lines.includes("school-story: stored 96"), "the save never completed");
      process.kill(-first.proc.pid, "SIGKILL");  // the whole browser, at once
      await new Promise((ok) => first.proc.on("exit", ok));
      const second = await launch();
      const again = await open(second.context);
      await waitTrace(again, "enter 96");
      assert.ok(!(await trace(again)).includes("enter 2"), `round ${round}: the checkpoint was lost`);
      await second.cdp.close();
      process.kill(-second.proc.pid, "SIGKILL");
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  }
});

test("screenshots of a choice point", async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context, { stored: 96 });
  await closeInterstitial(page);
  for (const t of ["button", "button", "buttontest", "button", "button", "button", "button"]) {
    await tap(page, t);
    await page.waitForTimeout(80);
  }
  await page.waitForFunction(() => window.schoolStory.state() === "state 117 held", null, { timeout: WAIT });
  await shot(page, "choice-point");
  for (const t of ["one2", "button", "button"]) {
    await tap(page, t);
    await page.waitForTimeout(80);
  }
  await page.waitForFunction(() => window.schoolStory.state() === "state 125 held", null, { timeout: WAIT });
  await shot(page, "branch", 150);  // while the sting's caption shows: it lasts 0.75 s
  await context.close();
});

test("after Restart the menu says Play starts episode 1 again and the saved place stays", async () => {
  const context = await browser.newContext(PHONE);
  const page = await open(context, { stored: 691 });
  await closeInterstitial(page);
  await tap(page, "restart");
  await waitTrace(page, "enter 81");
  await waitHeld(page);
  await page.waitForFunction(() => document.getElementById("live").textContent.startsWith("Main menu."), null, { timeout: WAIT });
  assert.equal(await page.textContent("#live"), "Main menu. Play starts Episode 1 again. Your saved place, " +
    "Episode 6 of 16, stays until Episode 1 saves its own.");
  await shot(page, "menu-checkpoint");
  await tap(page, "ButtonCredit");
  await waitTrace(page, "enter 83");
  await shot(page, "credits");
  await context.close();
});

test("where a canvas cannot be handed to a worker, the page draws the same picture itself", async () => {
  const menu = async (init) => {
    const context = await browser.newContext(PHONE);
    if (init) await context.addInitScript(init);
    const page = await open(context);
    await waitHeld(page);
    await closeInterstitial(page);
    await page.waitForTimeout(300);
    const picture = await page.screenshot();
    const painted = await page.evaluate(() => window.schoolStory.draws.length);
    const here = (await Promise.all(page.workers().map((w) => w.evaluate(() => self.name)))).sort().join(" ");
    await tap(page, "ButtonPlay");
    await waitTrace(page, "enter 85");
    await context.close();
    return { picture, painted, here };
  };
  const inWorker = await menu(null);
  const onPage = await menu(() => { delete HTMLCanvasElement.prototype.transferControlToOffscreen; });
  assert.ok(onPage.painted > 80 && inWorker.painted > 80);
  assert.deepEqual([inWorker.here, onPage.here], ["story-loop story-render", ""]);
  assert.ok(inWorker.picture.equals(onPage.picture), "the two renderers drew different pictures");
});

// ---- the story's workers, failing for real -------------------------------------------------------

// The worker named `name` made from `prefix` followed by its script as the page holds it: the
// scripts the page and the workers share, then its own.
async function plantInWorker(context, name, prefix) {
  await context.addInitScript(([n, p]) => {
    const Real = window.Worker;
    window.Worker = function (url, options) {
      if (options && options.name === n) {
        const text = (id) => document.getElementById(id).textContent;
        url = URL.createObjectURL(new Blob([p, "\n", text("story-shared"), ";\n", text(n)], { type: "text/javascript" }));
      }
      return new Real(url, options);
    };
  }, [name, prefix]);
}

// A worker's prefix that keeps the story's module as self.__story once its instance is made
// (the loader sets the instance's exports on it as "asm"), and hands it to self.__seen if set.
const STORY_MODULE_SEEN = `Object.defineProperty(Object.prototype, "asm", { configurable: true, set(v) {
  Object.defineProperty(this, "asm", { value: v, writable: true, configurable: true, enumerable: true });
  self.__story = this;
  if (self.__seen) self.__seen(this);
} });`;

test("workers that fail to start the story are stopped, and the story starts on the page", async () => {
  const plants = [
    ["a loop script that throws", "story-loop", "throw new Error('planted');"],
    ["a renderer script that throws", "story-render", "throw new Error('planted');"],
    ["the module's instantiation refused", "story-loop",
      "WebAssembly.instantiate = () => Promise.reject(new Error('planted: refused'));"],
    ["the module's instantiation never answering", "story-loop", "WebAssembly.instantiate = () => new Promise(() => {});"],
    // The worker's memory cannot grow, and its module's is full before the story starts.
    ["no memory for the story in the worker", "story-loop", `${STORY_MODULE_SEEN}
      WebAssembly.Memory.prototype.grow = function () { throw new RangeError("planted: no memory"); };
      self.__seen = (M) => { for (let n = 1 << 24; n >= 8;) if (!M._malloc(n)) n >>= 1; };`],
  ];
  for (const [what, worker, prefix] of plants) {
    const context = await browser.newContext(PHONE);
    await plantInWorker(context, worker, prefix);
    const page = await open(context);
    await waitTrace(page, "enter 81");
    assert.deepEqual(await entered(page), TITLE_SEQUENCE, what);
    const said = page.lines.filter((l) => /warning: .*the story starts on the page/.test(l));
    assert.equal(said.length, 1, `${what}: ${page.lines.join("\n")}`);
    assert.equal(await workerNamed(page, "story-loop"), null, what);
    await closeInterstitial(page);
    await tap(page, "ButtonPlay");
    await waitTrace(page, "enter 85");
    await context.close();
  }
});

test("a worker that fails once the story runs in it reloads the page, which resumes the checkpoint", async () => {
  const plants = [
    // The loop's worker throws once it holds the story.
    ["the loop's worker throwing", /the loop's worker failed/, async () => {}, async (page) => {
      const loop = await workerNamed(page, "story-loop");
      await loop.evaluate(() => setTimeout(() => { throw new Error("planted"); }, 0));
    }],
    // The worker's memory cannot grow, and fills up while the story runs: its next allocation
    // aborts the module.
    ["no memory for the story in the worker", /the loop's worker failed/, async (context) => {
      await plantInWorker(context, "story-loop", `${STORY_MODULE_SEEN}
        const grow = WebAssembly.Memory.prototype.grow;
        WebAssembly.Memory.prototype.grow = function (n) {
          if (self.__full) throw new RangeError("planted: no memory");
          return grow.call(this, n);
        };`);
    }, async (page) => {
      const loop = await workerNamed(page, "story-loop");
      await loop.evaluate(() => {
        self.__full = true;
        for (let n = 1 << 24; n >= 8;) if (!self.__story._malloc(n)) n >>= 1;
      });
      // Its next allocation comes by itself soon, or with a new size at once.
      await page.setViewportSize({ width: 390, height: 800 });
    }],
  ];
  for (const [what, reason, plant, after] of plants) {
    const context = await browser.newContext(PHONE);
    await plant(context);
    const page = await open(context, { stored: 96 });
    await waitTrace(page, "enter 96");
    assert.ok(await workerNamed(page, "story-loop"), what);
    await after(page);
    // The page the reload brought says so as it starts (a wait for its load event, begun only
    // once this test had heard of the move, missed a reload that came sooner).
    const again = (l) => reason.test(l) && /stays on the page: its worker failed/.test(l);
    for (let i = 0; i < WAIT / 50 && !page.lines.some(again); ++i) await page.waitForTimeout(50);
    await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
    await page.evaluate(() => window.schoolStory.ready);
    await waitTrace(page, "enter 96");
    assert.equal(await state(page), "state 96 held", what);
    // Said before the reload, and again by the page it brought.
    assert.ok(page.lines.some(again), `${what}: ${page.lines.join("\n")}`);
    // The story stays on the page this time, and plays.
    await closeInterstitial(page);
    const before = (await trace(page)).length;
    await tap(page, "button");
    await page.waitForFunction((n) => window.schoolStory.trace.slice(n).some((l) => l.startsWith("enter ")), before, { timeout: WAIT });
    assert.equal(await workerNamed(page, "story-loop"), null, what);
    await context.close();
  }
});

test("on a landscape tablet nothing stays drawn outside the picture", async () => {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 2, hasTouch: true });
  const page = await open(context);
  await waitHeld(page);
  await closeInterstitial(page);
  // Through the prelude, whose street runs past the picture's right edge, into episode 1.
  for (const [t, frame] of [["ButtonPlay", 85], ["button", 91], ["button", 96]]) {
    await tap(page, t);
    await waitTrace(page, `enter ${frame}`);
    await waitHeld(page);
  }
  await page.waitForTimeout(300);
  // The 540x960 picture is 432 wide here, between two bands of 296.
  const bands = [{ x: 0, y: 0, width: 290, height: 768 }, { x: 734, y: 0, width: 290, height: 768 }];
  const drawn = await Promise.all(bands.map((clip) => page.screenshot({ clip })));
  const black = await context.newPage();
  await black.setContent("<body style='margin:0;background:#000'></body>");
  const expected = await Promise.all(bands.map((clip) => black.screenshot({ clip })));
  assert.ok(drawn[0].equals(expected[0]) && drawn[1].equals(expected[1]), "pixels outside the picture");
  await context.close();
});

test("the live region says Welcome back once after a resumed launch, and nothing once the story has ended", async () => {
  const context = await browser.newContext(PHONE);
  await context.addInitScript(() => {
    window.__said = [];
    new MutationObserver(() => {
      const live = document.getElementById("live");
      if (live) window.__said.push(live.textContent);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const page = await open(context, { stored: 96 });
  await waitTrace(page, "enter 96");
  await closeInterstitial(page);
  await page.waitForFunction(() => window.__said.at(-1) && !window.__said.at(-1).startsWith("An advert"), null, { timeout: WAIT });
  const said = [...new Set(await page.evaluate(() => window.__said))].filter((t) => t);
  const welcomes = said.filter((t) => t.includes("Welcome back"));
  assert.equal(welcomes.length, 1, said.join("\n"));
  assert.ok(!/Welcome back.*Episode 1 of 16.*Episode 1 of 16/.test(welcomes[0]), welcomes[0]);
  await page.keyboard.press("q");
  await waitTrace(page, "exit");
  assert.equal(await page.evaluate(() => document.getElementById("live").textContent), "");
  await context.close();
});

test("a server on every interface prints addresses a phone can open, and says what plain http lacks", async () => {
  const open = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), SITE, "0", "0.0.0.0"], { stdio: ["ignore", "pipe", "inherit"] });
  try {
    const said = await new Promise((ok) => {
      let text = "";
      open.stdout.on("data", (d) => { text += d; if (text.split("\n").length > 2) ok(text); });
    });
    assert.ok(!said.includes("0.0.0.0") && said.includes("http://127.0.0.1:"), said);
    assert.match(said, /no service worker/);
    const url = /http:\/\/[^/ ,]+\//.exec(said)[0];
    assert.equal((await fetch(url)).status, 200);
  } finally {
    open.kill();
  }
});

// ---- the checkpoint store broken for real ------------------------------------------------------

const saveWarnings = (page) => page.lines.filter((l) => /^school-story: warning: .*(checkpoint|store|database)/.test(l));

async function waitLine(page, text) {
  for (let i = 0; i < WAIT / 20 && !page.lines.includes(text); ++i) await page.waitForTimeout(20);
  return page.lines.includes(text);
}

// From the menu by Play and the prelude to checkpoint frame 96.
async function playTo96(page) {
  for (const [control, frame] of [["ButtonPlay", 85], ["button", 91], ["button", 96]]) {
    await tap(page, control);
    await waitTrace(page, `enter ${frame}`);
  }
}

async function resumesAt(page, frame) {
  await page.reload();
  await page.evaluate(() => window.schoolStory.ready);
  await waitTrace(page, `enter ${frame}`);
  return !(await trace(page)).includes("enter 2");
}

test("a save that fails, or finds the site's data cleared while playing, leaves the next one stored", async () => {
  const cases = [
    // One put refused, on the resumed checkpoint's save: restart and Play then save 96.
    { what: "a failing put", stored: 243, async plant(context) {
      await context.addInitScript(() => {
        if (!location.search.includes("trace")) return;
        let failures = 1;
        const put = IDBObjectStore.prototype.put;
        IDBObjectStore.prototype.put = function (...args) {
          if (failures-- > 0) throw new DOMException("planted: the disk refused", "UnknownError");
          return put.apply(this, args);
        };
      });
    }, async damage(page) {
      await waitTrace(page, "enter 243");
      await closeInterstitial(page);
      await tap(page, "restart");
      await waitTrace(page, "enter 81");
    }, warnings: 1 },
    // "Clear site data" while the menu is up: the browser closes the database under the page.
    { what: "the site's data cleared", stored: undefined, async plant() {}, async damage(page, context) {
      await waitHeld(page);
      await closeInterstitial(page);
      const client = await context.newCDPSession(page);
      await client.send("Storage.clearDataForOrigin", { origin: base.replace(/\/$/, ""), storageTypes: "all" });
      await page.waitForTimeout(200);
    }, warnings: 0 },
  ];
  for (const c of cases) {
    const context = await browser.newContext(PHONE);
    await c.plant(context);
    const page = await open(context, { stored: c.stored });
    await c.damage(page, context);
    await playTo96(page);
    assert.ok(await waitLine(page, "school-story: stored 96"), `${c.what}: 96 was not stored: ${page.lines.join("\n")}`);
    assert.equal(saveWarnings(page).length, c.warnings, `${c.what}: ${saveWarnings(page).join("\n")}`);
    assert.ok(await resumesAt(page, 96), `${c.what}: the reload did not resume at 96`);
    await context.close();
  }
});

test("a checkpoint store that never answers, is blocked, is not the story's or throws does not stop the story", async () => {
  // Another page of the site, holding the database as a broken browser or another tab would.
  const holders = {
    // An upgrade that never ends: the story's open waits behind it for good.
    async upgrade(holder) {
      await holder.evaluate(() => new Promise((ready) => {
        const r = indexedDB.open("school-story", 1);
        r.onupgradeneeded = () => {
          const s = r.result.createObjectStore("lastFrame");
          const spin = () => { s.get(0).onsuccess = spin; };
          spin();
          ready();
        };
      }));
    },
    // A database of the name without the story's object store, held open and never let go: its
    // replacement is blocked.
    async foreignHeld(holder) {
      await holder.evaluate(() => new Promise((ready) => {
        const r = indexedDB.open("school-story", 1);
        r.onsuccess = () => { window.held = r.result; ready(); };
      }));
    },
    // Another program's database of the name, at a later version, closed.
    async foreign(holder) {
      await holder.evaluate(() => new Promise((ready) => {
        const r = indexedDB.open("school-story", 3);
        r.onupgradeneeded = () => r.result.createObjectStore("settings").put("dark", "theme");
        r.onsuccess = () => { r.result.close(); ready(); };
      }));
    },
  };
  // The browser's transaction() throwing, as a broken profile's storage does: from its first
  // call on (the read), or from its second (the first save), once the store has opened well.
  const throwing = (from) => (context) => context.addInitScript((first) => {
    let calls = 0;
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (...args) {
      if (++calls >= first) throw new DOMException("planted: the storage is broken", "UnknownError");
      return transaction.apply(this, args);
    };
  }, from);
  const cases = [
    { what: "an open that never answers", holder: "upgrade", warning: /did not answer within/, stores: false },
    { what: "a blocked replacement", holder: "foreignHeld", warning: /did not answer within/, stores: false },
    { what: "a foreign database", holder: "foreign", warning: /not the story's; replaced/, stores: true },
    { what: "transaction() throwing at the read", plant: throwing(1),
      warning: /no checkpoint store here \(UnknownError\); playing without one/, stores: false },
    { what: "transaction() throwing at the first save", plant: throwing(2),
      warning: /checkpoint 96 could not be saved \(UnknownError\)/, stores: false },
  ];
  for (const c of cases) {
    const context = await browser.newContext(PHONE);
    if (c.plant) await c.plant(context);
    if (c.holder) {
      const holder = await context.newPage();
      await holder.goto(base + "manifest.webmanifest");
      await holders[c.holder](holder);
    }
    const page = await open(context);
    await waitTrace(page, "enter 81");
    assert.deepEqual(await entered(page), TITLE_SEQUENCE, c.what);
    await closeInterstitial(page);
    await playTo96(page);
    await waitTrace(page, "save 96");
    if (!c.stores) await page.waitForTimeout(1000); // time for a write that should not come
    assert.equal(c.stores ? await waitLine(page, "school-story: stored 96") : page.lines.includes("school-story: stored 96"),
      c.stores, `${c.what}: ${page.lines.join("\n")}`);
    const warned = saveWarnings(page);
    assert.ok(warned.length === 1 && c.warning.test(warned[0]), `${c.what}: ${warned.join("\n")}`);
    if (c.stores) assert.ok(await resumesAt(page, 96), `${c.what}: the reload did not resume at 96`);
    await context.close();
  }
});

test("a stored value that is no checkpoint starts the title sequence with one warning naming it", async () => {
  // 1e308 and 2^63 are whole numbers to JavaScript, far beyond a frame number: judged before any
  // cast to 64 bits (which would be undefined), never named as -9223372036854775808.
  const beyond = /the stored checkpoint is a whole number beyond the range of frame numbers/;
  const cases = [[1e308, beyond], [2 ** 63, beyond], [-(2 ** 64), beyond],
    [2 ** 62, /the stored checkpoint 4611686018427387904 is not a checkpoint frame/],
    [96.5, /not a whole number/], ["96", /not a whole number/]];
  for (const [value, warning] of cases) {
    const context = await browser.newContext(PHONE);
    const page = await open(context, { stored: value });
    await waitTrace(page, "enter 2");
    const warned = page.lines.filter((l) => l.startsWith("school-story: warning: the stored checkpoint"));
    assert.ok(warned.length === 1 && warning.test(warned[0]), `${value}: ${page.lines.join("\n")}`);
    assert.ok(!page.lines.some((l) => l.includes("-9223372036854775808")), String(value));
    await context.close();
  }
});

// The page's sign that the story could not start, giving `reason`.
async function saysCannotStart(page, what, reason) {
  await page.waitForSelector("#trouble", { state: "visible", timeout: WAIT });
  const told = await page.textContent("#trouble");
  assert.ok(told.startsWith("The story could not start") && reason.test(told), `${what}: ${told}`);
}

// The sign's retry, once what failed is mended: a fresh start, at frame 1 and the sign gone.
async function retryStarts(page, what) {
  await page.tap("#retry");
  await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
  await page.evaluate(() => window.schoolStory.ready);
  await waitTrace(page, "enter 1");
  assert.ok(await page.isHidden("#trouble"), what);
}

test("a start that cannot go on says so on the page, and its retry starts the story", async () => {
  const wasm = readFileSync(join(SITE, "school-story.wasm"));
  const json = (body) => (route) => route.fulfill({ status: 200, contentType: "application/json", body });
  const cases = [
    ["the module unreachable", "school-story.wasm", (route) => route.abort("connectionrefused"), /module/],
    ["the module missing", "school-story.wasm", (route) => route.fulfill({ status: 404, body: "not here" }), /module/],
    ["the module cut short", "school-story.wasm",
      (route) => route.fulfill({ status: 200, contentType: "application/wasm", body: wasm.subarray(0, wasm.length >> 1) }), /module/],
    ["settings.json unreachable", "settings.json", (route) => route.abort("connectionreset"), /settings\.json cannot be read/],
    ["settings.json of null", "settings.json", json("null"), /settings\.json is not a set of named settings/],
    ["a setting of 70,000 characters", "settings.json", json(JSON.stringify({ facebook: "a".repeat(70000) })),
      /settings\.json has "facebook" longer than/],
    ["a setting that is a list", "settings.json", json('{"facebook": ["a.example"]}'), /"facebook" as a list/],
    // Checked as given, not as the text before the NUL (which alone is a good host).
    ["a link host with a NUL inside", "settings.json", json('{"facebook": "a.example\\u0000.evil"}'),
      /has a NUL in "facebook"/],
  ].map((c) => [base, ...c]);
  // The art pack's list, which only a site built with the pack's code reads.
  const packed = await ownSite();
  cases.push(...[
    ["assets.json of null", "assets.json", json("null"), /assets\.json is not a list of files/],
    ["assets.json of {}", "assets.json", json("{}"), /assets\.json is not a list of files/],
    ["assets.json cut short", "assets.json", json('["frames/0001.png", "fra'), /assets\.json cannot be read/],
  ].map((c) => [packed.url, ...c]));
  try {
    for (const [url, what, file, answer, reason] of cases) {
      const context = await browser.newContext(PHONE);
      const page = await context.newPage();
      const lines = [];
      page.on("console", (m) => lines.push(m.text()));
      page.on("pageerror", (e) => lines.push("pageerror: " + e.message));
      await page.route("**/" + file, answer);
      await page.goto(url + "?trace");
      await saysCannotStart(page, what, reason);
      assert.ok(!lines.some((l) => /memory access out of bounds/.test(l)), `${what}: ${lines.join("\n")}`);
      // The network mended, the retry is a fresh start.
      await page.unroute("**/" + file);
      await retryStarts(page, what);
      await context.close();
    }
  } finally {
    packed.stop();
  }
});

// The built site on a server of the test's own that can hold a file's request: accept it and
// never answer ("silent"), or send the headers and half the file and then nothing ("halfway").
async function holdingServer() {
  const TYPES = { ".html": "text/html", ".js": "text/javascript", ".json": "application/json",
    ".wasm": "application/wasm", ".png": "image/png", ".webmanifest": "application/manifest+json" };
  const held = new Map(); // file name -> "silent" or "halfway"
  const types = new Map(); // file name -> the Content-Type it is sent as, in place of its own
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname.slice(1)) || "index.html";
    const file = join(SITE, name);
    if (!file.startsWith(SITE + "/") || !existsSync(file)) { response.writeHead(404).end(); return; }
    const body = readFileSync(file);
    const kind = types.get(name) || TYPES[extname(name)] || "application/octet-stream";
    const how = held.get(name);
    if (how === "silent") return; // the connection open, nothing sent
    response.writeHead(200, { "Content-Type": kind, "Content-Length": body.length, "Cache-Control": "no-store" });
    if (how === "halfway") response.write(body.subarray(0, body.length >> 1));
    else response.end(body);
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return { url: `http://127.0.0.1:${server.address().port}/`, held, types,
    stop() { server.closeAllConnections(); server.close(); } };
}

test("a start whose files stop arriving says so after 8 s of silence, its retry starts the story, and a module sent untyped starts it too", async () => {
  const site = await holdingServer();
  const cases = [
    ["the module never answered", "school-story.wasm", "silent", /the story's module cannot be read \(nothing arrived for 8 s\)/],
    ["the module stopped halfway", "school-story.wasm", "halfway", /the story's module cannot be read \(nothing arrived for 8 s\)/],
    ["settings.json never answered", "settings.json", "silent", /the site's settings\.json cannot be read \(nothing arrived for 8 s\)/],
  ];
  try {
    for (const [what, file, how, reason] of cases) {
      site.held.set(file, how);
      const context = await browser.newContext(PHONE);
      const page = await context.newPage();
      await page.goto(site.url + "?trace");
      await saysCannotStart(page, what, reason);
      // The file served again, the retry is a fresh start.
      site.held.delete(file);
      await retryStarts(page, what);
      await context.close();
    }
    // A server that does not say the module is WebAssembly: compiled from its bytes instead.
    site.types.set("school-story.wasm", "application/octet-stream");
    const context = await browser.newContext(PHONE);
    const page = await openAt(context, site.url);
    await waitTrace(page, "enter 81");
    await context.close();
  } finally {
    site.stop();
  }
});

// ---- a site of the test's own: a copy of the build, changed, on a server of its own ------------

// The site is the one built with the art pack's code (pack_site.mjs), which the tests that put a
// pack in it need, and which reads the pack's list.
async function ownSite() {
  const dir = mkdtempSync(join(tmpdir(), "school-story-site-"));
  cpSync(packCodeSite(), dir, { recursive: true });
  const proc = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), dir, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((ok, fail) => {
    proc.stdout.on("data", (d) => { const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]); });
    proc.on("exit", () => fail(new Error("the site's server did not start")));
  });
  return {
    dir, url,
    // assets.json, the page's first pictures and sw.js made again from the files, as the site's
    // build makes them.
    relist() {
      execFileSync("python3", ["-c", `import sys
sys.path.insert(0, sys.argv[1])
import build_site
build_site.relist(sys.argv[2])`, join(ROOT, "src/hosts/web"), dir]);
    },
    // Every file dated `when`, as a server then sends it.
    date(when) {
      for (const name of readdirSync(dir, { recursive: true })) utimesSync(join(dir, name), when, when);
    },
    stop() { proc.kill(); rmSync(dir, { recursive: true, force: true }); },
  };
}

async function openAt(context, url) {
  const page = await context.newPage();
  page.lines = [];
  page.on("console", (m) => page.lines.push(m.text()));
  await page.goto(url + "?trace");
  await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
  await page.evaluate(() => window.schoolStory.ready);
  return page;
}

test("an update served with old dates and no Cache-Control caches the new build, checked file by file", async () => {
  const site = await ownSite();
  const context = await browser.newContext(PHONE);
  try {
    const old = new Date("2020-01-01T00:00:00Z");
    site.date(old);
    const page = await openAt(context, site.url);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: WAIT });
    // The next build: the browser's HTTP cache holds the last one's files, dated years ago and
    // sent with no Cache-Control, as fresh.
    const index = join(site.dir, "index.html");
    // Its files dated when it was made, and still long ago.
    const build = (mark, year) => {
      writeFileSync(index, readFileSync(index, "utf8").replace(/(<!-- build .* -->\n)?$/, `<!-- build ${mark} -->\n`));
      site.relist();
      site.date(new Date(`${year}-01-01T00:00:00Z`));
    };
    // Installs the site's service worker as it now is: "activated", or "redundant" if it failed.
    const update = () => page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      const found = new Promise((ok) => registration.addEventListener("updatefound", () => ok(registration.installing), { once: true }));
      await registration.update().catch(() => {});
      const worker = registration.installing || await Promise.race([found, new Promise((ok) => setTimeout(ok, 20000))]);
      if (!worker) return "no update found";
      return new Promise((ok) => {
        const settled = () => { if (worker.state === "activated" || worker.state === "redundant") ok(worker.state); };
        worker.addEventListener("statechange", settled);
        settled();
      });
    });
    const cached = () => page.evaluate(async () => {
      const names = (await caches.keys()).filter((k) => k.startsWith("school-story-"));
      const cache = await caches.open(names[0]);
      return [names.length, await (await cache.match("./")).text()];
    });
    build("two", 2021);
    assert.equal(await update(), "activated");
    const [caches2, root2] = await cached();
    assert.equal(caches2, 1);
    assert.ok(root2.endsWith("<!-- build two -->\n"), "the new version cached the old build's page");
    // A build whose files on the server are not all its own (settings.json changed after the
    // build): the install fails, and the version before goes on.
    build("three", 2022);
    writeFileSync(join(site.dir, "settings.json"), "{}\n");
    site.date(new Date("2022-01-01T00:00:00Z"));
    assert.equal(await update(), "redundant");
    const [caches3, root3] = await cached();
    assert.equal(caches3, 1);
    assert.ok(root3.endsWith("<!-- build two -->\n"), "a build that does not match its hashes was cached");
  } finally {
    await context.close();
    site.stop();
  }
});

// The resident memory of the browser and all its processes, in bytes.
function browserMemory() {
  const children = new Map();
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = +readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1];
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(+pid);
    } catch (e) { /* gone */ }
  }
  let total = 0;
  const visit = (pid) => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      if (/^Name:\s+chrom/m.test(status)) total += +/VmRSS:\s+(\d+)/.exec(status)[1] * 1024;
    } catch (e) { /* gone */ }
    for (const child of children.get(pid) || []) visit(child);
  };
  visit(process.pid); // the browser this test launched is its child
  return total;
}

test("pictures past the art pack's limits are refused before they are decoded", async () => {
  const site = await ownSite();
  const contexts = [];
  // The menu's page reached in a context of its own, and what the browser grew by meanwhile.
  const menu = async (url) => {
    const before = browserMemory();
    const context = await browser.newContext(PHONE);
    contexts.push(context);
    const page = await openAt(context, url);
    await waitTrace(page, "enter 81");
    await waitHeld(page);
    await page.waitForTimeout(500);
    return [page, browserMemory() - before];
  };
  try {
    // Six PNGs of 16000x16000 (a gigabyte each once decoded, a few hundred KB on disk), one
    // that claims 100x100 in 33 MB, a WebP that claims 20000x20000, and one that is fine.
    execFileSync("python3", ["-c", `import os, struct, sys, zlib
frames = os.path.join(sys.argv[1], "frames")
os.makedirs(frames, exist_ok=True)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(w, h, pad=b""):
    pixels = zlib.compressobj(9)
    row = bytes(w + 1)
    data = b"".join(pixels.compress(row * min(64, h - y)) for y in range(0, h, 64)) + pixels.flush()
    return (b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + pad + chunk(b"IEND", b""))
bomb = png(16000, 16000)
for f in (1, 3, 5, 6, 7, 8):
    open(os.path.join(frames, "%04d.png" % f), "wb").write(bomb)
open(os.path.join(frames, "0002.png"), "wb").write(png(8, 8))
open(os.path.join(frames, "0004.png"), "wb").write(png(100, 100, chunk(b"tEXt", bytes(33 << 20))))
vp8x = b"VP8X" + struct.pack("<I", 10) + bytes(4) + (20000 - 1).to_bytes(3, "little") + (20000 - 1).to_bytes(3, "little")
open(os.path.join(frames, "0009.webp"), "wb").write(b"RIFF" + struct.pack("<I", 4 + len(vp8x)) + b"WEBP" + vp8x)`, site.dir]);
    site.relist();
    const [, usual] = await menu(base); // the same menu without an art pack
    await contexts.pop().close();
    const [page, grew] = await menu(site.url);
    const refused = page.lines.filter((l) => l.includes("cannot read frames/")).sort();
    const bombLine = (f) => `school-story: warning: cannot read frames/000${f}.png (16000x16000 pixels, more than 4096x4096); drawing the storyboard instead`;
    assert.deepEqual(refused, [bombLine(1), bombLine(3),
      "school-story: warning: cannot read frames/0004.png (larger than 32 MB); drawing the storyboard instead",
      bombLine(5), bombLine(6), bombLine(7), bombLine(8),
      "school-story: warning: cannot read frames/0009.png (20000x20000 pixels, more than 4096x4096); drawing the storyboard instead"]);
    // One of those pictures decoded would be a gigabyte.
    const GB = 2 ** 30;
    assert.ok(grew < usual + GB / 2, `the browser grew by ${(grew / GB).toFixed(2)} GB, by ${(usual / GB).toFixed(2)} GB without the pictures`);
  } finally {
    for (const context of contexts) await context.close();
    site.stop();
  }
});

test("sounds past the art pack's limits or unlike their header are refused before they are decoded, and a long one plays from its bytes", async () => {
  // The hub at 691 cues its music, navigate, as it is resumed; the art pack's file for it is each
  // of these. A file of over 256 KB (a music track) is played by a media element from its bytes,
  // which must start as a decoded one does, told once it plays.
  const cases = [
    ["a WAV of 44 bytes whose header claims 4 GB", "wav", "wav4gb",
      "a WAV file whose data is shorter than its header says (0 of 4294967295 bytes)"],
    ["an Ogg of 17 MB", "ogg", "ogg17mb", "larger than 16 MB"],
    ["a WAV of 200 s", "wav", "wav200s", "longer than 180 seconds"],
    ["a WAV of one second", "wav", "wav1s", null],
    ["a WAV of 40 s (320 KB), played from its bytes", "wav", "wav40s", null],
  ];
  const site = await ownSite();
  try {
    for (const [what, ext, kind, reason] of cases) {
      rmSync(join(site.dir, "sounds"), { recursive: true, force: true });
      execFileSync("python3", ["-c", `import os, struct, sys
path, kind = sys.argv[1], sys.argv[2]
os.makedirs(os.path.dirname(path), exist_ok=True)
def wav(rate, data, claimed=None):
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate, 1, 8)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", len(data) if claimed is None else claimed) + data)
with open(path, "wb") as f:
    if kind == "wav4gb":
        f.write(wav(8000, b"", 0xFFFFFFFF))
    elif kind == "wav200s":
        f.write(wav(8000, bytes([128]) * 8000 * 200))
    elif kind == "wav1s":
        f.write(wav(8000, bytes([128, 160, 128, 96]) * 2000))
    elif kind == "wav40s":
        f.write(wav(8000, bytes([128, 160, 128, 96]) * 2000 * 40))
    else:  # a Vorbis stream's first page, then 17 MB of pages that are no more than their names
        head = b"\x01vorbis" + struct.pack("<IBIiiiBB", 0, 2, 44100, 0, 128000, 0, 0xB8, 1)
        f.write(b"OggS" + bytes([0, 2]) + bytes(8) + bytes(12) + bytes([1, len(head)]) + head)
        f.write(b"OggS" * (17 << 18))`, join(site.dir, `sounds/navigate.${ext}`), kind]);
      site.relist();
      const context = await browser.newContext(PHONE);
      const page = await context.newPage();
      page.lines = [];
      page.on("console", (m) => page.lines.push(m.text()));
      await storeCheckpoint(page, 691, site.url);
      await page.goto(site.url + "?trace");
      await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
      await page.evaluate(() => window.schoolStory.ready);
      await waitTrace(page, "cue navigate channelAsh 0 100000");
      await closeInterstitial(page); // the tap that lets the audio run
      await waitNote(page, "sound navigate"); // the file's sound, or the generated one
      const warned = page.lines.filter((l) => l.includes("cannot read sounds/"));
      assert.deepEqual(warned, reason ? [`school-story: warning: cannot read sounds/navigate.${ext} (${reason}); `
        + "playing the synthesised sound instead"] : [], what);
      await context.close();
    }
  } finally {
    site.stop();
  }
});
