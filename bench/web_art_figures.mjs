// The web build's figures with an art pack, in headless chromium with a phone context (390x844
// at 3x, touch), over a phone's link: a relay on 127.0.0.1 (bench/phone_link.mjs: 1.6 Mbps
// down, 750 kbps up, 150 ms round trip) that the page, its workers and its service worker all
// share, as on a phone.
//   node bench/web_art_figures.mjs SITE [TAPS [EVERY_MS]]   (run by scripts/figures --web --pack DIR)
//   node bench/web_art_figures.mjs SITE --memory [TAPS [EVERY_MS]]
// (SCREENSHOT=PREFIX: the phone's screen at the menu and after the walk, PREFIX-menu.png, PREFIX-walk.png.)
// Figures, in one browser profile after another:
// - a first visit: frame 1's own picture (and the first of the pack's) on screen after
//   navigation, and the title frames drawn with their own picture;
// - on from there, a walk of TAPS taps (200 by default), one every EVERY_MS (2000) on a seeded
//   choice of what can be tapped: the share of held frames showing their own picture within 1 s
//   of the tap, the share of segment frames drawn with their own picture, and the most decoded
//   pictures the renderer held;
// - the episode played, once the service worker says it is stored: the link cut, the page
//   reloaded, and a walk in it, offline: its files in the store, its frames drawn with their
//   own picture;
// - a reload with the pack stored against a reload of the same site with no pack (both
//   installed, over the link): navigation to the first picture;
// - a first visit cut short at 10 s (the link cut), reloaded: whether it plays.
// With --memory, a walk of TAPS taps (800 by default) one every EVERY_MS (500) straight to the
// server (no phone link, so that the most pictures are fetched and decoded): the page's renderer
// process's memory (RSS) before, every 50 taps and after, and the most decoded pictures held.
// Run on a site with no pack too, it tells what of the growth the pack's pictures cost. That
// walk drives chromium over its DevTools pipe with nothing enabled in the page (bench/bare_page.mjs):
// with Playwright's Network domain on, chromium keeps a copy of every picture fetched in that
// process, which a phone does not.
import { spawn, spawnSync, execFileSync } from "node:child_process";
import { readdirSync, readFileSync, mkdtempSync, cpSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { phoneLink } from "./phone_link.mjs";
import { barePage } from "./bare_page.mjs";

const ROOT = resolve(new URL("..", import.meta.url).pathname);
const { chromium } = await import(join(ROOT, "tests/web/node_modules/playwright-core/index.mjs"));
const args = process.argv.slice(2);
const SITE = resolve(args.shift() || join(ROOT, "build-web/site"));
const MEMORY = args[0] === "--memory" ? !!args.shift() : false;
const TAPS = Number(args[0] || (MEMORY ? 800 : 200));
const EVERY = Number(args[1] || (MEMORY ? 500 : 2000)); // ms between taps
const LOOK = Math.min(1000, EVERY - 100); // how long after a tap a held frame's picture counts
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const LINK = { down: 1.6e6, up: 0.75e6, rtt: 150 };
const CHROMIUM = process.env.CHROMIUM || spawnSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).stdout.trim();
const FLAGS = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync"];
const MB = 1024 * 1024;
const BUDGET = 48 * MB; // the renderer's decoded pictures (page/picture_cache.js)
const s = (ms) => (ms / 1000).toFixed(2) + " s";
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] || 0;

// The resident memory of the largest renderer process of the browser this script launched.
function rendererMemory() {
  const children = new Map();
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = +readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1];
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(+pid);
    } catch (e) { /* gone */ }
  }
  let renderer = 0;
  const visit = (pid) => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      if (/^Name:\s+chrom/m.test(status) && readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")) {
        renderer = Math.max(renderer, +/VmRSS:\s+(\d+)/.exec(status)[1] * 1024);
      }
    } catch (e) { /* gone */ }
    for (const child of children.get(pid) || []) visit(child);
  };
  visit(process.pid);
  return renderer;
}

// A seeded choice, the same walk every run.
let seed = 22;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);

async function serve(dir) {
  const proc = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), dir, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((ok) => proc.stdout.on("data", (d) => { const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]); }));
  return { proc, port: +new URL(url).port, url };
}

// The same site with no art pack, as its build makes it without one.
function siteWithoutPack() {
  const dir = mkdtempSync(join(tmpdir(), "school-story-nopack-"));
  cpSync(SITE, dir, { recursive: true, filter: (src) => !/\/(frames|sounds|ads)(\/|$)|\/(layout|manifest)\.txt$/.test(src.slice(SITE.length)) });
  execFileSync("python3", ["-c", `import json, sys
sys.path.insert(0, sys.argv[1])
import build_site
with open(sys.argv[2] + "/assets.json", "w") as f:
    json.dump(build_site.asset_list(sys.argv[2]), f)
build_site.write_service_worker(sys.argv[2])`, join(ROOT, "src/hosts/web"), dir]);
  return dir;
}

// The page, watched: console lines, and what it asked its service worker to store.
async function watched(context) {
  await context.addInitScript(() => {
    const post = ServiceWorker.prototype.postMessage;
    ServiceWorker.prototype.postMessage = function (m, ...rest) {
      if (m && m.type === "stock") window.__stock = m;
      return post.call(this, m, ...rest);
    };
  });
  const page = await context.newPage();
  // A link tapped opens a tab of its own (window.open, as a phone opens the player's browser):
  // closed at once, as a player comes back from it, so that the figures stay the page's. Left
  // open, a walk's tabs (each an error page here, in the page's renderer process) were most of
  // that process's growth.
  context.on("page", (other) => { if (other !== page) other.close().catch(() => {}); });
  page.lines = [];
  page.on("console", (m) => page.lines.push(m.text()));
  page.on("pageerror", (e) => page.lines.push("pageerror: " + e.message));
  return page;
}
const drawn = (page) => page.evaluate(() => ({ draws: window.schoolStory.draws, frames: window.schoolStory.drawnFrames,
  art: window.schoolStory.drawnArt, decoded: window.schoolStory.drawnDecoded, trace: window.schoolStory.trace }));
const started = (page, frame, timeout = 120000) => page.waitForFunction((f) => window.schoolStory && window.schoolStory.trace.includes(f),
  "enter " + frame, { timeout, polling: 100 });
const resumed = (page, timeout = 120000) => page.waitForFunction(() => window.schoolStory && window.schoolStory.state().endsWith(" held"),
  null, { timeout, polling: 100 });

// A walk of `taps` taps, one every `every` ms: held frames with their own picture within LOOK
// of the tap, and `sample` called every 50 taps.
async function walk(page, taps, every, sample = () => {}) {
  let held = 0, heldOwn = 0;
  const start = Date.now();
  for (let n = 0; n < taps; ++n) {
    if (n % 50 === 0) sample();
    await page.waitForTimeout(Math.max(0, start + n * every - Date.now()));
    const targets = await page.evaluate(() => window.schoolStory.targets());
    const names = Object.keys(targets).filter((k) => k !== "sound:switch" && k !== "ad:banner" && k !== "ad:interstitial" && k !== "ad:page");
    if (!names.length) continue;
    const name = names.includes("ad:close") ? "ad:close" : names[Math.floor(random() * names.length)];
    const [x, y, w, h] = targets[name];
    const drawsBefore = await page.evaluate(() => window.schoolStory.draws.length);
    await page.touchscreen.tap(x + w / 2, y + h / 2);
    const tapped = await page.evaluate(() => performance.now());
    await page.waitForTimeout(Math.min(LOOK + 250, every - 50)); // the renderer tells what it drew every 200 ms
    const [state, draws, frames, art] = await page.evaluate(() => [window.schoolStory.state(), window.schoolStory.draws,
      window.schoolStory.drawnFrames, window.schoolStory.drawnArt]);
    if (!state.endsWith(" held") || name.startsWith("ad:")) continue;
    const frame = +state.split(" ")[1];
    if (!frames.slice(drawsBefore).includes(frame)) continue; // the tap moved nothing
    held += 1;
    for (let i = drawsBefore; i < draws.length; ++i) {
      if (frames[i] === frame && art[i] === frame && draws[i] <= tapped + LOOK) { heldOwn += 1; break; }
    }
  }
  await page.waitForTimeout(500);
  const all = await drawn(page);
  // Segment frames: drawn while playing, i.e. a frame the trace entered without holding.
  const heldFrames = new Set();
  for (let i = 1; i < all.trace.length; ++i) if (all.trace[i] === "hold" && all.trace[i - 1].startsWith("enter ")) heldFrames.add(+all.trace[i - 1].slice(6));
  let segment = 0, segmentOwn = 0;
  all.frames.forEach((f, i) => { if (!heldFrames.has(f)) { segment += 1; if (all.art[i] === f) segmentOwn += 1; } });
  const pct = (a, b) => (b ? (100 * a / b).toFixed(1) + "%" : "-");
  return { held, heldOwn, segment, segmentOwn, decoded: Math.max(0, ...all.decoded.filter((d) => d !== undefined)),
    text: `held frames with their own picture within ${LOOK / 1000} s of the tap ${heldOwn} of ${held} (${pct(heldOwn, held)});` +
      ` segment frames drawn with their own picture ${segmentOwn} of ${segment} (${pct(segmentOwn, segment)})` };
}

const server = await serve(SITE);
const browser = MEMORY ? null : await chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
const cleanup = [];
try {
  if (MEMORY) {
    const page = await barePage(CHROMIUM, FLAGS, { width: PHONE.viewport.width, height: PHONE.viewport.height,
      deviceScaleFactor: PHONE.deviceScaleFactor });
    cleanup.push(() => page.close());
    await page.goto(server.url + "?trace");
    await started(page, 81);
    await page.waitForTimeout(1000);
    const before = rendererMemory();
    let most = before;
    const curve = [];
    const r = await walk(page, TAPS, EVERY, () => { const now = rendererMemory(); most = Math.max(most, now); curve.push((now / MB).toFixed(0)); });
    const after = rendererMemory();
    console.log(`memory walk of ${TAPS} taps, one every ${EVERY / 1000} s, no phone link: the page's renderer process ` +
      `${(before / MB).toFixed(0)} MB -> ${(after / MB).toFixed(0)} MB (+${((after - before) / MB).toFixed(0)} MB; at most ` +
      `${(Math.max(most, after) / MB).toFixed(0)} MB; every 50 taps ${curve.join(" ")} MB); decoded pictures at most ${(r.decoded / MB).toFixed(1)} MB of ${BUDGET / MB} MB; ${r.text}`);
  } else {
    const link = await phoneLink(server.port, LINK);
    cleanup.push(() => link.close());
    const base = `http://127.0.0.1:${link.port}/`;

    // A first visit, and the walk on from it.
    let context = await browser.newContext(PHONE);
    let page = await watched(context);
    await page.goto(base + "?trace", { waitUntil: "commit" });
    await started(page, 81);
    await page.waitForTimeout(1000);
    let title = await drawn(page);
    const ownAt = (t, f) => { const i = t.frames.findIndex((g, k) => g === f && t.art[k] === f); return i < 0 ? null : t.draws[i]; };
    const firstOwn = title.art.findIndex((a, i) => a > 0 && a === title.frames[i]);
    const one = ownAt(title, 1);
    const titleFrames = title.frames.filter((f) => f <= 80).length;
    const titleOwn = title.frames.filter((f, i) => f <= 80 && title.art[i] === f).length;
    console.log(`first visit: frame 1's own picture on screen ${one === null ? "never" : "at " + s(one)} after navigation; the first own picture ` +
      `${firstOwn < 0 ? "never" : s(title.draws[firstOwn]) + " (frame " + title.frames[firstOwn] + ")"}; title frames drawn with their own picture ${titleOwn} of ${titleFrames}`);
    // SCREENSHOT=PREFIX keeps what the phone showed: at the menu, and after the walk.
    const shot = (what) => process.env.SCREENSHOT && page.screenshot({ path: `${process.env.SCREENSHOT}-${what}.png` });
    await shot("menu");
    const w = await walk(page, TAPS, EVERY);
    await shot("walk");
    console.log(`walk of ${TAPS} taps, one every ${EVERY / 1000} s: ${w.text}; decoded pictures at most ${(w.decoded / MB).toFixed(1)} MB of ${BUDGET / MB} MB;` +
      ` ${(link.sentDown() / MB).toFixed(1)} MB down the link so far`);

    // The episode played, stored: offline, reloaded, walked.
    const stock = await page.evaluate(() => window.__stock);
    if (!stock) throw new Error("the page asked its service worker to store nothing");
    const storedDone = await page.waitForFunction(() => {
      const sign = document.getElementById("offline"), e = window.__stock.episode;
      const what = e ? `episode ${e} and the next` : "the opening and episode 1";
      return !!sign && sign.textContent === "\u2713" && sign.getAttribute("aria-label").includes(what);
    }, null, { timeout: 300000, polling: 200 }).then(() => true, () => false);
    const latest = await page.evaluate(() => window.__stock);
    const range = latest.ranges.find(([, , e]) => e === latest.episode) || [0, 1e9, latest.episode];
    const inStore = await page.evaluate(async (files) => {
      const sw = await (await fetch("sw.js")).text();
      const pack = await caches.open("school-story:pack");
      const keys = new Set((await pack.keys()).map((r) => r.url.split("/").pop()));
      let n = 0;
      for (const name of files) {
        const m = new RegExp(`"${name.replace(/[./]/g, "\\$&")}":\\s*"([0-9a-f]{32})"`).exec(sw);
        if (m && keys.has(m[1])) n += 1;
      }
      return n;
    }, latest.files);
    link.cut();
    await page.reload({ waitUntil: "commit" });
    await resumed(page, 60000);
    const off = await walk(page, 30, 2000);
    const offDrawn = await drawn(page);
    const episodeFrames = offDrawn.frames.filter((f) => f >= range[0] && f <= range[1]);
    const episodeOwn = offDrawn.frames.filter((f, i) => f >= range[0] && f <= range[1] && offDrawn.art[i] === f);
    console.log(`episode ${latest.episode} (frames ${range[0]}-${range[1]}) played online, ${storedDone ? "stored (the sign's tick)" : "not all stored within 5 minutes"}:` +
      ` ${inStore} of the ${latest.files.length} files asked for (this episode's and the next) in the store; offline, reloaded and 30 taps: ` +
      `${off.text}; the episode's frames drawn with their own picture ${episodeOwn.length} of ${episodeFrames.length}` +
      `${offDrawn.trace.some((l) => l.startsWith("pageerror")) ? "; errors" : ""}`);
    link.mend();

    // Reloads with everything stored, against a reload of the site with no pack.
    const reloads = async (p, n) => {
      const first = [], firstOwnPic = [];
      for (let i = 0; i < n; ++i) {
        await p.reload({ waitUntil: "commit" });
        await resumed(p, 60000);
        await p.waitForTimeout(600);
        const t = await drawn(p);
        first.push(t.draws[0]);
        const k = t.art.findIndex((a, j) => a > 0 && a === t.frames[j]);
        if (k >= 0) firstOwnPic.push(t.draws[k]);
      }
      return { first: median(first), own: firstOwnPic.length ? median(firstOwnPic) : null, owned: firstOwnPic.length };
    };
    const full = await reloads(page, 5);
    await context.close();
    const bare = await serve(siteWithoutPack());
    cleanup.push(() => { bare.proc.kill(); });
    const bareLink = await phoneLink(bare.port, LINK);
    cleanup.push(() => bareLink.close());
    context = await browser.newContext(PHONE);
    page = await watched(context);
    await page.goto(`http://127.0.0.1:${bareLink.port}/?trace`, { waitUntil: "commit" });
    await started(page, 81);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 120000 });
    await page.touchscreen.tap(...(await page.evaluate(() => { const [x, y, w, h] = window.schoolStory.targets()["ad:close"] || [0, 0, 0, 0]; return [x + w / 2, y + h / 2]; })));
    const without = await reloads(page, 5);
    await context.close();
    console.log(`reload with the pack stored: first picture ${s(full.first)}, its own picture ${full.own === null ? "never" : s(full.own)} (in ${full.owned} of 5);` +
      ` without a pack ${s(without.first)}: ${(full.first / without.first).toFixed(2)}× (own picture ${full.own === null ? "-" : (full.own / without.first).toFixed(2) + "×"}) (medians of 5)`);

    // A first visit cut short at 10 s.
    context = await browser.newContext(PHONE);
    page = await watched(context);
    const t0 = Date.now();
    await page.goto(base + "?trace", { waitUntil: "commit" });
    await page.waitForTimeout(Math.max(0, t0 + 10000 - Date.now()));
    const installed = await page.evaluate(() => navigator.serviceWorker.controller !== null);
    link.cut();
    await page.reload({ waitUntil: "commit" }).catch(() => {});
    const plays = await started(page, 81, 60000).then(() => true, () => false);
    console.log(`first visit cut short at 10 s (service worker ${installed ? "in control" : "not in control yet"}), reloaded offline: ` +
      `${plays ? "plays the title sequence to the menu" : "does not play"}${page.lines.some((l) => l.startsWith("pageerror")) ? " (errors)" : ""}`);
    link.mend();
    await context.close();
  }
} finally {
  for (const f of cleanup) await f();
  if (browser) await browser.close();
  server.proc.kill();
}
