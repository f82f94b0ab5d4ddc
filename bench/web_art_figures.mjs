// The web build's figures with an art pack, in headless chromium on 127.0.0.1 with a phone
// context (390x844 at 3x, touch), over an emulated phone link (CDP
// Network.emulateNetworkConditions: 1.6 Mbps down, 750 kbps up, 150 ms round trip). The service
// worker is kept out (its own fetches would not go through the page's emulated link), so every
// picture comes over that link as on a first visit.
//   node bench/web_art_figures.mjs SITE [TAPS [EVERY_MS]]   (run by scripts/figures --web --pack DIR)
// Figures: the first of the pack's pictures on screen after navigation (and whether frame 1's
// own was, the title sequence playing on at 24 frames a second); over a walk of TAPS taps (200 by
// default), one every 2 s on a seeded choice of what can be tapped, the share of held frames
// showing their own picture within 1 s of the tap, the share of segment frames drawn with their
// own picture, and the page's memory (the browser's processes, RSS) before and after the walk.
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";

const ROOT = resolve(new URL("..", import.meta.url).pathname);
const { chromium } = await import(join(ROOT, "tests/web/node_modules/playwright-core/index.mjs"));
const SITE = resolve(process.argv[2] || join(ROOT, "build-web/site"));
const TAPS = Number(process.argv[3] || 200);
const EVERY = Number(process.argv[4] || 2000); // ms between taps: less makes a quick memory walk
const LOOK = Math.min(1000, EVERY - 100); // how long after a tap a held frame's picture counts
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true, serviceWorkers: "block" };
const LINK = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8 };
const CHROMIUM = process.env.CHROMIUM || spawnSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).stdout.trim();
const MB = 1024 * 1024;

// The resident memory of the browser this script launched and all its processes.
function browserMemory() {
  const children = new Map();
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const ppid = +readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[1];
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(+pid);
    } catch (e) { /* gone */ }
  }
  let total = 0, renderer = 0;
  const visit = (pid) => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      if (/^Name:\s+chrom/m.test(status)) {
        const rss = +/VmRSS:\s+(\d+)/.exec(status)[1] * 1024;
        total += rss;
        if (readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer")) renderer = Math.max(renderer, rss);
      }
    } catch (e) { /* gone */ }
    for (const child of children.get(pid) || []) visit(child);
  };
  visit(process.pid);
  return { total, renderer };
}

// A seeded choice, the same walk every run.
let seed = 22;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);

const server = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), SITE, "0"], { stdio: ["ignore", "pipe", "inherit"] });
const base = await new Promise((ok) => server.stdout.on("data", (d) => { const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]); }));
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu", "--disable-quic", "--no-first-run"] });
try {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const client = await context.newCDPSession(page);
  await client.send("Network.enable");
  await client.send("Network.emulateNetworkConditions", LINK);
  let pictures = 0, cancelled = 0;
  page.on("request", (r) => { if (r.url().includes("/frames/")) pictures += 1; });
  page.on("requestfailed", (r) => { if (r.url().includes("/frames/")) cancelled += 1; });
  // What a picture took, from asking to its last byte, so that the link is seen to be the phone's.
  const took = [];
  page.on("requestfinished", async (r) => {
    if (!r.url().includes("/frames/")) return;
    const t = r.timing(), size = (await r.sizes().catch(() => ({ responseBodySize: 0 }))).responseBodySize;
    took.push([t.responseEnd - t.requestStart, size]);
  });
  await page.goto(base + "?trace", { waitUntil: "commit" });
  await page.waitForFunction(() => window.schoolStory && window.schoolStory.trace.includes("enter 81"), null, { timeout: 120000, polling: 100 });
  await page.waitForTimeout(1000);
  const title = await page.evaluate(() => ({ draws: window.schoolStory.draws, frames: window.schoolStory.drawnFrames, art: window.schoolStory.drawnArt }));
  const firstOwn = title.art.findIndex((a, i) => a > 0 && a === title.frames[i]);
  const frameOne = title.frames.findIndex((f, i) => f === 1 && title.art[i] === 1);
  const titleFrames = title.frames.filter((f) => f <= 80).length;
  const titleOwn = title.frames.filter((f, i) => f <= 80 && title.art[i] === f).length;
  console.log(`first visit, phone link: the first own picture on screen ${firstOwn < 0 ? "never" : (title.draws[firstOwn] / 1000).toFixed(2) + " s (frame " + title.frames[firstOwn] + ")"}` +
    ` after navigation; frame 1's own picture ${frameOne < 0 ? "never drawn (frame 1 lasts 1/24 s)" : "at " + (title.draws[frameOne] / 1000).toFixed(2) + " s"}; title frames drawn with their own picture ${titleOwn} of ${titleFrames}`);

  // The walk: a tap every 2 s on what can be tapped (the story's controls, the advert's close).
  const before = browserMemory();
  let held = 0, heldOwn = 0;
  const start = Date.now();
  for (let n = 0; n < TAPS; ++n) {
    const tapAt = start + n * EVERY;
    await page.waitForTimeout(Math.max(0, tapAt - Date.now()));
    const targets = await page.evaluate(() => window.schoolStory.targets());
    const names = Object.keys(targets).filter((k) => k !== "sound:switch" && k !== "ad:banner" && k !== "ad:interstitial" && k !== "ad:page");
    if (!names.length) continue;
    const name = names.includes("ad:close") ? "ad:close" : names[Math.floor(random() * names.length)];
    const [x, y, w, h] = targets[name];
    const drawsBefore = await page.evaluate(() => window.schoolStory.draws.length);
    await page.touchscreen.tap(x + w / 2, y + h / 2);
    const tapped = await page.evaluate(() => performance.now());
    await page.waitForTimeout(LOOK);
    // Drawn within the second after the tap: does the frame it held on show its own picture?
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
  await page.waitForTimeout(1500);
  const after = browserMemory();
  const all = await page.evaluate(() => ({ frames: window.schoolStory.drawnFrames, art: window.schoolStory.drawnArt, trace: window.schoolStory.trace }));
  // Segment frames: drawn while playing, i.e. a frame the trace entered without holding.
  const heldFrames = new Set();
  for (let i = 1; i < all.trace.length; ++i) if (all.trace[i] === "hold" && all.trace[i - 1].startsWith("enter ")) heldFrames.add(+all.trace[i - 1].slice(6));
  let segment = 0, segmentOwn = 0;
  all.frames.forEach((f, i) => { if (!heldFrames.has(f)) { segment += 1; if (all.art[i] === f) segmentOwn += 1; } });
  console.log(`walk of ${TAPS} taps, one every ${EVERY / 1000} s: held frames with their own picture within ${LOOK / 1000} s of the tap ${heldOwn} of ${held}` +
    ` (${held ? (100 * heldOwn / held).toFixed(1) : "-"}%); segment frames drawn with their own picture ${segmentOwn} of ${segment}` +
    ` (${segment ? (100 * segmentOwn / segment).toFixed(1) : "-"}%, stand-ins not counted)`);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] || 0;
  console.log(`pictures requested ${pictures}, cancelled or failed ${cancelled}; a picture took ${median(took.map(([t]) => t)).toFixed(0)} ms` +
    ` for ${(median(took.map(([, b]) => b)) / 1024).toFixed(0)} KB (medians)`);
  console.log(`memory over the walk: browser processes ${(before.total / MB).toFixed(0)} -> ${(after.total / MB).toFixed(0)} MB,` +
    ` the page's renderer process ${(before.renderer / MB).toFixed(0)} -> ${(after.renderer / MB).toFixed(0)} MB` +
    ` (+${((after.renderer - before.renderer) / MB).toFixed(0)} MB)`);
  await context.close();
} finally {
  await browser.close();
  server.kill();
}
