// An art pack on the web, in a real browser (Debian's chromium driven by playwright-core): the
// pack's layout.txt places the controls where the window places them, and a pack that is
// damaged, or a link that is cut, leaves the story playing with the art at hand. Each test
// copies the built site, puts its own small pack in it and serves it on 127.0.0.1.
//   node --test tests/web/art_test.mjs     (SITE=build-web/site APP=build/school-story)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, writeFileSync, cpSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { packCodeSite, removePackCodeSite } from "./pack_site.mjs";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);
const SITE = resolve(process.env.SITE || join(ROOT, "build-web/site"));
const APP = resolve(process.env.APP || join(ROOT, "build/school-story"));
const WAIT = 30000;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).stdout.trim();
    if (found) return found;
  }
  throw new Error("no chromium on PATH (set CHROMIUM)");
}
// Chromium reaches for the network at every start; this machine's is closed.
const FLAGS = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--autoplay-policy=user-gesture-required"];

let browser;
before(async () => {
  assert.ok(existsSync(join(SITE, "index.html")), `no site in ${SITE}: run scripts/build-web`);
  browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
});
after(async () => {
  await browser?.close();
  removePackCodeSite();
});

// A copy of the built site (with the art pack's code: pack_site.mjs) with `pack` ({ name: bytes
// or text }) put in it and listed as the site's build lists a pack (and, where the pack draws
// frame 1, without the page's first pictures, as the build leaves them out), on a server of its
// own.
async function siteWith(pack) {
  const dir = mkdtempSync(join(tmpdir(), "school-story-art-"));
  cpSync(packCodeSite(), dir, { recursive: true });
  for (const [name, body] of Object.entries(pack)) {
    const path = join(dir, name);
    execFileSync("mkdir", ["-p", resolve(path, "..")]);
    writeFileSync(path, body);
  }
  execFileSync("python3", ["-c", `import sys
sys.path.insert(0, sys.argv[1])
import build_site
build_site.relist(sys.argv[2])`, join(ROOT, "src/hosts/web"), dir]);
  const proc = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), dir, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((ok, fail) => {
    proc.stdout.on("data", (d) => { const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]); });
    proc.on("exit", () => fail(new Error("the site's server did not start")));
  });
  return { dir, url, stop() { proc.kill(); rmSync(dir, { recursive: true, force: true }); } };
}

async function open(context, url) {
  const page = await context.newPage();
  page.lines = [];
  page.on("console", (m) => page.lines.push(m.text()));
  page.on("pageerror", (e) => page.lines.push("pageerror: " + e.message));
  await page.goto(url + "?trace");
  await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
  await page.evaluate(() => window.schoolStory.ready);
  return page;
}

const targets = (page) => page.evaluate(() => window.schoolStory.targets());

async function tap(page, name) {
  const handle = await page.waitForFunction((n) => window.schoolStory.targets()[n], name, { timeout: WAIT });
  const [x, y, w, h] = await handle.jsonValue();
  await page.mouse.click(x + w / 2, y + h / 2);
}

// A layout that moves the menu's buttons: one line for every frame, one for the menu's frame
// (which wins there over one for a run of frames), and a line that is no rectangle.
const LAYOUT = "# the menu drawn with its buttons low down\nButtonPlay 40 700 200 90\n81 ButtonCredit 300 700 200 90\n" +
  "1-80 ButtonCredit 0 0 10 10\nbad line\n";

test("a pack's layout.txt places the menu's controls on the page where the window places them", async () => {
  const site = await siteWith({ "layout.txt": LAYOUT });
  // The window's own rectangles, from its frame log, on the same pack (its files as the site has them).
  const window = JSON.parse(execFileSync("python3", [join(ROOT, "tests/window_targets.py"), APP, site.dir],
    { encoding: "utf8", timeout: 120000 }));
  assert.deepEqual(window.ButtonPlay, [40, 700, 200, 90], "the window did not read the layout");
  // The page as big as the window (540x960 points), so that a point is a CSS pixel.
  const context = await browser.newContext({ viewport: { width: 540, height: 960 }, deviceScaleFactor: 1 });
  try {
    const page = await open(context, site.url);
    await page.waitForFunction(() => window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    await tap(page, "ad:close");
    await page.waitForFunction(() => window.schoolStory.targets().ButtonPlay && !window.schoolStory.targets()["ad:close"],
      null, { timeout: WAIT });
    assert.deepEqual(await targets(page), window);
    assert.ok(page.lines.includes("school-story: warning: layout.txt:5: expected [FRAMES] NAME X Y W H; line ignored"),
      page.lines.join("\n"));
  } finally {
    await context.close();
    site.stop();
  }
});

// A picture of `w`x`h` pixels in a PNG of a few hundred bytes per row of zeros: 16000x16000 is a
// gigabyte once decoded.
function bombPng() {
  return execFileSync("python3", ["-c", `import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
w = h = 16000
z = zlib.compressobj(9)
row = bytes(w + 1)
data = b"".join(z.compress(row * 64) for _ in range(h // 64)) + z.flush()
sys.stdout.buffer.write(b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) + chunk(b"IDAT", data) + chunk(b"IEND", b""))`],
  { maxBuffer: 1 << 26 });
}

// A picture the page can decode, of frame `f`'s own colour band, as a PNG.
function picture(f) {
  return execFileSync("python3", ["-c", `import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
w, h, f = 540, 960, int(sys.argv[1])
row = b"\\0" + bytes([(f * 37) % 256, (f * 91) % 256, (f * 13) % 256]) * w
sys.stdout.buffer.write(b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(row * h)) + chunk(b"IEND", b""))`, String(f)]);
}
const frameName = (f) => `frames/${String(f).padStart(4, "0")}.png`;

test("a pack with a picture missing, one cut short, one a bomb and a link cut mid-fetch plays on to the menu", async () => {
  const pack = {};
  for (let f = 1; f <= 12; ++f) pack[frameName(f)] = picture(f);
  pack[frameName(81)] = picture(81); // the menu's, which the story holds on
  pack["ads/interstitial.png"] = picture(1).subarray(0, 200); // cut short after its header
  pack["ads/banner.png"] = bombPng();
  const site = await siteWith(pack);
  rmSync(join(site.dir, frameName(81))); // listed, and gone from the server
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  try {
    // Frame 1's picture, asked for first: the link goes down while it comes.
    let cut = 0;
    await context.route("**/frames/0001.png", (route) => { cut += 1; route.abort("connectionreset"); });
    const page = await open(context, site.url);
    await page.waitForFunction(() => window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    await page.waitForFunction(() => window.schoolStory.state().endsWith(" held"), null, { timeout: WAIT });
    await page.waitForFunction(() => window.schoolStory.trace.includes("ad show"), null, { timeout: WAIT });
    await page.waitForTimeout(500);
    const refused = page.lines.filter((l) => l.includes("cannot read ")).sort();
    assert.equal(refused.length, 3, refused.join("\n"));
    assert.equal(refused[0], "school-story: warning: cannot read ads/banner.png (16000x16000 pixels, more than 4096x4096); drawing the storyboard instead");
    assert.match(refused[1], /^school-story: warning: cannot read ads\/interstitial\.png \(.+\); drawing the storyboard instead$/);
    assert.equal(refused[2], "school-story: warning: cannot read frames/0081.png (HTTP 404); drawing the storyboard instead");
    assert.ok(cut >= 1, "frame 1's picture was never asked for");
    assert.ok(!page.lines.some((l) => l.startsWith("pageerror")), page.lines.join("\n"));
    // Good pictures drawn, the broken and the cut ones never.
    const art = new Set(await page.evaluate(() => window.schoolStory.drawnArt));
    assert.ok([2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12].some((f) => art.has(f)), [...art].join(" "));
    assert.ok(!art.has(1) && !art.has(81), [...art].join(" "));
    // The title sequence's clock never waited for its pictures.
    const entered = (await page.evaluate(() => window.schoolStory.trace)).filter((l) => l.startsWith("enter ")).map((l) => +l.slice(6));
    assert.deepEqual(entered.slice(0, 81), Array.from({ length: 81 }, (_, i) => i + 1));
  } finally {
    await context.close();
    site.stop();
  }
});

test("frame 1's picture is asked for beside the module, before it arrives, and drawn for frame 1 once the story starts", async () => {
  const pack = {};
  for (let f = 1; f <= 12; ++f) pack[frameName(f)] = picture(f);
  pack[frameName(81)] = picture(81);
  const site = await siteWith(pack);
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  try {
    // The module held back until frame 1's picture has come and been decoded by the page.
    let release;
    const held = new Promise((ok) => { release = ok; });
    await context.route("**/school-story.wasm", async (route) => { await held; await route.continue(); });
    let asked = 0;
    // The page's and its workers' requests (the service worker stores the episode's pictures on its own).
    await context.route("**/frames/0001.png", (route) => { if (!route.request().serviceWorker()) asked += 1; route.continue(); });
    const page = await context.newPage();
    const lines = [];
    page.on("console", (m) => lines.push(m.text()));
    page.on("pageerror", (e) => lines.push("pageerror: " + e.message));
    await page.goto(site.url + "?trace");
    assert.ok(await page.evaluate(() => firstPicture.bitmap.then((b) => !!b)), "frame 1's picture was not fetched while the module was held");
    assert.equal(asked, 1);
    release();
    await page.waitForFunction(() => window.schoolStory && window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    await page.waitForFunction(() => window.schoolStory.drawnFrames.includes(81), null, { timeout: WAIT, polling: 100 });
    const { frames, art, trace } = await page.evaluate(() => ({ frames: window.schoolStory.drawnFrames.slice(),
      art: window.schoolStory.drawnArt.slice(), trace: window.schoolStory.trace.slice() }));
    // The renderer's first picture is frame 1's, drawn with its own picture, which nobody asked for again.
    assert.equal(frames[0], 1, frames.join(" "));
    assert.equal(art[0], 1, art.join(" "));
    assert.equal(asked, 1, "frame 1's picture fetched twice");
    // The clock never waited: the title sequence entered frame by frame.
    const entered = trace.filter((l) => l.startsWith("enter ")).map((l) => +l.slice(6));
    assert.deepEqual(entered.slice(0, 81), Array.from({ length: 81 }, (_, i) => i + 1));
    assert.ok(!lines.some((l) => l.startsWith("pageerror")), lines.join("\n"));
  } finally {
    await context.close();
    site.stop();
  }
});

test("a first visit cut short once the app is installed plays offline with the storyboard; pictures fetched later are cached by content and play offline", async () => {
  const pack = {};
  for (let f = 1; f <= 12; ++f) pack[frameName(f)] = picture(f);
  const site = await siteWith(pack);
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  try {
    const page = await open(context, site.url);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: WAIT });
    // Only the app was cached at install: none of the pack.
    const packCached = () => page.evaluate(async () => ((await caches.has("school-story:pack"))
      ? (await (await caches.open("school-story:pack")).keys()).length : 0));
    const appCached = await page.evaluate(async () => {
      const name = (await caches.keys()).find((k) => k.startsWith("school-story-"));
      return (await (await caches.open(name)).keys()).map((r) => new URL(r.url).pathname.split("/").pop());
    });
    assert.ok(!appCached.some((n) => /^\d{4}\.png$/.test(n)), appCached.join(" "));
    assert.ok(appCached.includes("school-story.wasm"), appCached.join(" "));
    // Cut short: the link goes, and the page is opened again.
    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.schoolStory && window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    assert.ok(!page.lines.some((l) => l.startsWith("pageerror")), page.lines.join("\n"));
    // Online again, the title's pictures come through the service worker, which keeps them.
    await context.setOffline(false);
    await page.reload();
    await page.waitForFunction(() => window.schoolStory && window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    await page.waitForFunction(async () => ((await caches.has("school-story:pack"))
      ? (await (await caches.open("school-story:pack")).keys()).length : 0) >= 3, null, { timeout: WAIT, polling: 200 });
    const cached = await packCached();
    await context.setOffline(true);
    const fromWorker = [];
    context.on("response", (r) => { if (r.url().includes("/frames/") && r.fromServiceWorker()) fromWorker.push(r.url()); });
    await page.reload();
    await page.waitForFunction(() => window.schoolStory && window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    await page.waitForTimeout(400); // the renderer tells what it drew a few times a second
    const art = await page.evaluate(() => window.schoolStory.drawnArt);
    assert.ok(art.some((a) => a > 0), `offline, no picture of the ${cached} cached was drawn`);
    assert.ok(fromWorker.length > 0, "no picture came from the service worker's cache");
  } finally {
    await context.close();
    site.stop();
  }
});

// A picture of noise, `w`x`h`, that no compression makes small: a PNG of about w*h*3 bytes.
function noisePicture(f, w = 180, h = 320) {
  return execFileSync("python3", ["-c", `import random, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
w, h, f = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(f)
raw = b"".join(b"\\0" + rng.randbytes(w * 3) for _ in range(h))
sys.stdout.buffer.write(b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))`,
  String(w), String(h), String(f)], { maxBuffer: 1 << 24 });
}

test("the rest of the episode is stored while it plays, episodes played go first when the storage granted is full, and a store past the browser's quota leaves the story playing", async () => {
  const front = [1, 2, 3, 4, 5, 6, 81, 85, 91], one = [96, 111, 112, 113, 114, 115, 116, 117], two = [243, 244, 245, 246];
  const pack = {};
  for (const f of [...front, ...one, ...two]) pack[frameName(f)] = noisePicture(f);
  const picture = pack[frameName(96)].length;
  const site = await siteWith(pack);
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  try {
    const page = await open(context, site.url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: WAIT });
    // What the browser grants the site: room beside the app for six pictures of the pack. (A
    // private window's estimate() does not tell this grant: the service worker learns it from
    // the browser's refusals.)
    const app = await page.evaluate(async () => {
      const name = (await caches.keys()).find((k) => k.startsWith("school-story-"));
      const cache = await caches.open(name);
      let bytes = 0;
      for (const r of await cache.keys()) bytes += (await (await cache.match(r)).blob()).size;
      return bytes;
    });
    const quota = Math.round(app + 6.5 * picture);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Storage.overrideQuotaForOrigin", { origin: new URL(site.url).origin, quotaSize: quota });
    const stored = () => page.evaluate(async () => {
      const files = JSON.parse(await (await fetch("assets.json")).text());
      const hashes = new Map();
      const sw = await (await fetch("sw.js")).text();
      for (const name of files) {
        const m = new RegExp(`"${name.replace(/[./]/g, "\\$&")}":\\s*"([0-9a-f]{32})"`).exec(sw);
        if (m) hashes.set(m[1], name);
      }
      const pack = await caches.open("school-story:pack");
      return (await pack.keys()).map((r) => +/(\d+)\.png$/.exec(hashes.get(r.url.split("/").pop()) || "0.png")[1]).sort((a, b) => a - b);
    });
    await page.reload(); // controlled from its start, the grant kept
    await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
    await page.waitForFunction(() => window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    // The opening's pictures and episode 1's are stored in the background, the menu's among
    // them, until the storage granted is full; the sign says so.
    await page.waitForFunction(() => /storage full/.test(document.getElementById("offline")?.textContent || ""),
      null, { timeout: WAIT, polling: 100 });
    let held = await stored();
    assert.ok(held.length >= 3 && held.length < front.length, held.join(" "));
    assert.ok(held.every((f) => front.includes(f) || one.includes(f)) && held.some((f) => front.includes(f)), held.join(" "));
    // Into episode 1: its pictures and episode 2's are stored, the opening's dropped first.
    await tap(page, "ad:close");
    for (const [name, frame] of [["ButtonPlay", 85], ["button", 91], ["button", 96]]) {
      await tap(page, name);
      await page.waitForFunction((f) => window.schoolStory.state() === `state ${f} held`, frame, { timeout: WAIT });
    }
    await page.waitForFunction(() => {
      const sign = document.getElementById("offline");
      return /of episode 1 and the next/.test(sign.getAttribute("aria-label")) && /storage full/.test(sign.textContent);
    }, null, { timeout: WAIT, polling: 100 });
    held = await stored();
    assert.ok(held.every((f) => one.includes(f) || two.includes(f)), held.join(" "));
    assert.ok(held.filter((f) => one.includes(f)).length >= 3, held.join(" "));
    assert.ok((await page.evaluate(async () => (await navigator.storage.estimate()).usage)) <= quota);
    // Something else of the site's fills what the browser grants: the next pictures cannot be
    // stored at all, and are drawn all the same.
    await page.evaluate(async () => {
      const junk = await caches.open("junk");
      for (let n = 0; ; ++n) {
        try { await junk.put(`/junk/${n}`, new Response(new Uint8Array(64 * 1024))); } catch (e) { return; }
      }
    });
    for (let n = 0; n < 4; ++n) {
      const before = await page.evaluate(() => window.schoolStory.state());
      const name = Object.keys(await targets(page)).find((k) => !k.startsWith("ad:") && k !== "sound:switch" && k !== "restart");
      await tap(page, name);
      await page.waitForFunction((s) => window.schoolStory.state() !== s, before, { timeout: WAIT });
    }
    await page.waitForTimeout(1000);
    assert.ok(!page.lines.some((l) => l.startsWith("pageerror")), page.lines.join("\n"));
    const art = new Set(await page.evaluate(() => window.schoolStory.drawnArt));
    assert.ok(one.slice(1).some((f) => art.has(f)), [...art].join(" "));
  } finally {
    await context.close();
    site.stop();
  }
});

// A site served by the site's server telling each request it answers
// ("CODE PATH" on its standard error), so that what crosses the network is counted, whatever
// of it the page or its service worker asked for.
// The site built with `pack` as scripts/build-web builds it, from the module it compiled.
function buildSite(site, pack) {
  const list = join(site + ".pack-files");
  writeFileSync(list, execFileSync(APP, ["pack-files", pack]));
  execFileSync("python3", [join(ROOT, "src/hosts/web/build_site.py"), "--site", site,
    "--module", join(ROOT, "build-web/cmake/src/hosts/web"), "--assets", pack, "--pack-files", list], { stdio: ["ignore", "ignore", "inherit"] });
}
function countingServer(dir) {
  const proc = spawn("python3", ["-c", `import os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import serve
class Telling(serve.Handler):
    def send_response(self, code, message=None):
        os.write(2, f"{code} {self.path.split('?')[0]}\\n".encode())  # one write a line: 16 threads answer
        super().send_response(code, message)
handler = type("TellingHandler", (Telling,), {"root": os.path.abspath(sys.argv[2])})
server = serve.SiteServer(("127.0.0.1", 0), handler)
print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
server.serve_forever()`, join(ROOT, "src/hosts/web"), dir], { stdio: ["ignore", "pipe", "pipe"] });
  const asked = [];
  let rest = "";
  proc.stderr.on("data", (d) => {
    const lines = (rest + d).split("\n");
    rest = lines.pop();
    for (const line of lines) { const m = /^(\d{3}) \/(.*)$/.exec(line); if (m) asked.push([+m[1], m[2]]); else process.stderr.write(line + "\n"); }
  });
  const url = new Promise((ok, fail) => {
    proc.stdout.on("data", (d) => { const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]); });
    proc.on("exit", () => fail(new Error("the site's server did not start")));
  });
  return { url, asked, stop: () => proc.kill() };
}

test("a site rebuilt with one picture changed crosses the network for that picture and the app's files, nothing else of the pack", async () => {
  const dir = mkdtempSync(join(tmpdir(), "school-story-rebuilt-"));
  const raw = join(dir, "raw"), packed = join(dir, "packed"), site = join(dir, "site");
  // The generated pack's pictures around the menu (frame 81, which every visit holds on), packed.
  execFileSync(APP, ["make-pack", "-o", raw, "--small", "--frames", "78-93"], { stdio: "ignore" });
  const spare = join(dir, "0093.png");
  execFileSync("mv", [join(raw, "frames/0093.png"), spare]);
  execFileSync(APP, ["pack", raw, "-o", packed, "--quality", "80"], { stdio: "ignore" });
  buildSite(site, packed);
  const server = countingServer(site);
  const url = await server.url;
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  const packCache = (page) => page.evaluate(async () => (await (await caches.open("school-story:pack")).keys()).map((r) => r.url.split("/").pop()));
  const hashes = (siteDir) => {
    const sw = execFileSync("cat", [join(siteDir, "sw.js")], { encoding: "utf8" });
    return Object.fromEntries([...sw.matchAll(/"([^"]+)":\s*"([0-9a-f]{32})"/g)].map((m) => [m[1], m[2]]));
  };
  const isPack = (name) => /^(frames|sounds|ads)\/|^layout\.txt$/.test(name);
  try {
    // A first visit, and its pictures stored ahead (the sign's tick).
    const page = await open(context, url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: WAIT });
    await page.reload();
    await page.waitForFunction(() => window.schoolStory && window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    await page.waitForFunction(() => document.getElementById("offline")?.textContent === "\u2713", null, { timeout: WAIT, polling: 100 });
    const first = hashes(site);
    const frames = Object.keys(first).filter((n) => n.startsWith("frames/"));
    assert.equal(frames.length, 15, frames.join(" "));
    const stored = new Set(await packCache(page));
    assert.ok(frames.every((n) => stored.has(first[n])), `not all of the pack's pictures were stored: ${[...stored].length}`);

    const versions = await page.evaluate(async () => (await caches.keys()).filter((k) => /^school-story-/.test(k)));
    // The picture of the menu redrawn, the pack packed again and the site built again.
    execFileSync("cp", [spare, join(raw, "frames/0081.png")]);
    execFileSync(APP, ["pack", raw, "-o", packed, "--quality", "80"], { stdio: "ignore" });
    server.asked.length = 0;
    buildSite(site, packed);
    const second = hashes(site);
    const changed = Object.keys(second).filter((n) => isPack(n) && second[n] !== first[n]);
    assert.deepEqual(changed, ["frames/0081.webp"]);
    // The page opened again: the new build's service worker installs and takes over, and the
    // page after it plays on to the menu with its new picture.
    await page.reload();
    await page.waitForFunction(async (old) => (await caches.keys()).some((k) => /^school-story-/.test(k) && !old.includes(k)),
      versions, { timeout: WAIT, polling: 200 });
    await page.reload();
    await page.waitForFunction(() => window.schoolStory && window.schoolStory.trace.includes("enter 81"), null, { timeout: WAIT });
    await page.waitForFunction((h) => window.schoolStory.drawnArt.includes(81), null, { timeout: WAIT, polling: 100 });
    await page.waitForFunction(async (h) => (await (await caches.open("school-story:pack")).keys()).some((r) => r.url.endsWith(h)),
      second["frames/0081.webp"], { timeout: WAIT, polling: 200 });
    await page.waitForTimeout(1000); // anything else it would fetch, given the time to
    const fetched = server.asked.filter(([code]) => code === 200).map(([, name]) => name);
    const packFetched = fetched.filter(isPack);
    assert.deepEqual([...new Set(packFetched)], ["frames/0081.webp"], server.asked.map((a) => a.join(" ")).join("\n"));
    assert.equal(packFetched.length, 1, packFetched.join(" "));
    // The rest is the app's own files (the page, its module, the service worker, ...), each once at most.
    const app = fetched.filter((n) => !isPack(n));
    assert.ok(app.every((n) => n === "" || n === "sw.js" || n in second), app.join(" "));
    assert.equal(new Set(app).size, app.length, app.join(" "));
    assert.ok(app.includes("sw.js"), app.join(" "));
    // And the store holds the new picture, not the old.
    const now = new Set(await packCache(page));
    assert.ok(now.has(second["frames/0081.webp"]) && !now.has(first["frames/0081.webp"]), [...now].join(" "));
  } finally {
    await context.close();
    server.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
