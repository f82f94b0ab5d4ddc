// The web build's figures, measured in headless chromium on 127.0.0.1 with a phone context
// (390x844 at 3x, touch), as medians of fresh loads, with no throttling and at 4x CPU throttling
// (a mid-range phone), in one interleaved run beside a floor page (one canvas picture and a line
// of text drawn by an inline script: what this machine can do at best) and beside the site with
// its story kept on the page (?start=page: the hand-over's comparison). Each first picture is
// taken *on
// screen*: the compositor's first swap, after the picture's drawing calls returned, that repaints
// most of the screen (from a trace). CPU throttling slows the page's own thread only: chromium
// does not throttle workers, so the workers' share of any figure is never slowed.
// Also: the bytes a first visit transfers (gzip, as counted at the server, the service worker's
// fetches included) against the site's own size, touch end to the next frame drawn, the main
// thread's busy time, the title sequence's frame intervals from frame 1, and memory.
//   node bench/web_figures.mjs [LOADS]      (run by scripts/figures --web)
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync, statSync, mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { gzipSync } from "node:zlib";
import { join, resolve } from "node:path";

const ROOT = resolve(new URL("..", import.meta.url).pathname);
const { chromium } = await import(join(ROOT, "tests/web/node_modules/playwright-core/index.mjs"));
const SITE = join(ROOT, "build-web/site");
const LOADS = Number(process.argv[2] || 10);
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const CHROMIUM = process.env.CHROMIUM ||
  spawnSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).stdout.trim();

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };
const ms = (x) => `${x.toFixed(1)} ms`;

function siteBytes(folder) {
  let plain = 0, zipped = 0;
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) continue;  // an art pack is fetched as the story goes
    const data = readFileSync(path);
    plain += data.length;
    zipped += gzipSync(data, { level: 9 }).length;
  }
  return { plain, zipped };
}

// The JS heaps in use of the page and of its workers (the story's loop, the renderer, the
// service worker), each asked of its own target.
async function heaps(client) {
  const workers = [], replies = new Map();
  const attached = (e) => workers.push(e.sessionId);
  const replied = (e) => { const m = JSON.parse(e.message); replies.get(m.id)?.(m.result.usedSize); };
  client.on("Target.attachedToTarget", attached);
  client.on("Target.receivedMessageFromTarget", replied);
  await client.send("Target.setAutoAttach", { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });
  await new Promise((ok) => setTimeout(ok, 200)); // the workers there already are told of at once
  let total = (await client.send("Runtime.getHeapUsage")).usedSize;
  for (const [i, sessionId] of workers.entries()) {
    total += await new Promise((ok) => {
      replies.set(i + 1, ok);
      client.send("Target.sendMessageToTarget", { sessionId, message: JSON.stringify({ id: i + 1, method: "Runtime.getHeapUsage" }) });
    });
  }
  client.off("Target.attachedToTarget", attached);
  client.off("Target.receivedMessageFromTarget", replied);
  return { total, workers: workers.length };
}

async function busyOver(client, run) {
  const metric = async () => (await client.send("Performance.getMetrics")).metrics
    .find((m) => m.name === "TaskDuration").value;
  const before = await metric(), start = Date.now();
  await run();
  return (await metric() - before) / ((Date.now() - start) / 1000);
}

// When the picture drawn at `drawnMs` (performance.now() of the page) reached the screen, in ms
// from navigation: the end of the first swap after it whose frame repainted at least a quarter
// of the screen.
function onScreen(events, drawnMs) {
  const nav = events.find((e) => e.name === "navigationStart" && e.args?.data?.isLoadingMainFrame !== false);
  const from = nav.ts + drawnMs * 1000;
  const screen = PHONE.viewport.width * PHONE.viewport.height; // damage is in CSS pixels
  const big = (e) => {
    const m = /(-?\d+),(-?\d+) (\d+)x(\d+)/.exec(e.args?.root_damage_rect || "");
    return m && m[3] * m[4] >= screen / 4;
  };
  const frames = events.filter((e) => e.name === "DirectRenderer::DrawFrame ProcessForOverlays" && e.ts >= from && big(e))
    .sort((a, b) => a.ts - b.ts);
  if (!frames.length) return NaN;
  const swap = events.filter((e) => e.name === "SoftwareRenderer::SwapBuffers" && e.ts >= frames[0].ts)
    .sort((a, b) => a.ts - b.ts)[0];
  return swap ? (swap.ts + (swap.dur || 0) - nav.ts) / 1000 : NaN;
}

async function traced(client, run) {
  const events = [];
  const collect = (e) => events.push(...e.value);
  client.on("Tracing.dataCollected", collect);
  const done = new Promise((ok) => client.once("Tracing.tracingComplete", ok));
  await client.send("Tracing.start", { transferMode: "ReportEvents", traceConfig: {
    includedCategories: ["blink.user_timing", "viz"], excludedCategories: ["*"] } });
  const result = await run();
  await new Promise((ok) => setTimeout(ok, 300)); // the swaps after the picture
  await client.send("Tracing.end");
  await done;
  client.off("Tracing.dataCollected", collect);
  return { events, result };
}

// A fresh load up to its first picture on screen: `url` the site's or the floor's page.
async function firstFrame(browser, url, throttle) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const client = await context.newCDPSession(page);
  await client.send("Performance.enable");
  if (throttle > 1) await client.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  // The page says on its console when its first picture is drawn. Asking the page itself would
  // load Playwright's script into it, 15-20 ms of the page's thread (four times that at 4x) in
  // the middle of its start.
  const { events, result: drawn } = await traced(client, async () => {
    const shown = page.waitForEvent("console", { predicate: (m) => m.text().startsWith("school-story: shown"), timeout: 60000 });
    await page.goto(url, { waitUntil: "commit" });
    const note = await shown;
    const at = / at (\S+)$/.exec(note.text()); // the floor says when; the site keeps it
    if (at) return Number(at[1]);
    // Every wait looks every 100 ms: by default it would look on every animation frame, which
    // is work on the page's thread that the page itself never asks for.
    await page.waitForFunction(() => window.schoolStory && window.schoolStory.draws.length > 0, null, { polling: 100 });
    return page.evaluate(() => window.schoolStory.draws[0]);
  });
  return { context, page, client, drawn, shown: onScreen(events, drawn) };
}

// The floor: one canvas picture the size of the screen and a line of text, drawn by an inline
// script as the page is parsed.
const FLOOR = `<!doctype html><html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<style>html,body{margin:0;height:100%;background:#000}canvas{position:fixed;inset:0;width:100%;height:100%}</style></head>
<body><canvas id="c"></canvas><script>
const c = document.getElementById("c"), d = devicePixelRatio;
c.width = Math.round(innerWidth * d); c.height = Math.round(innerHeight * d);
const g = c.getContext("2d", { alpha: false });
g.fillStyle = "#1d2b53"; g.fillRect(0, 0, c.width, c.height);
g.fillStyle = "#f5f1e6"; g.font = "bold " + Math.round(32 * d) + "px system-ui, sans-serif";
g.fillText("School Story", 40 * d, 120 * d);
console.debug("school-story: shown at " + performance.now());
</script></body></html>`;

// From frame 1 drawn to the next frame drawn, and which frame that was (a frame the story was
// too late for is never drawn).
function nextAfterOne(firstDrawn, one) {
  for (let f = 2; f <= 81; ++f) if (firstDrawn[f] !== undefined) return [firstDrawn[f] - one, f];
  return [NaN, 0];
}

async function load(browser, base, throttle) {
  const { context, page, client, drawn, shown } = await firstFrame(browser, base + "?trace", throttle);
  // The title sequence (80 frames, 3.3 s from the first): the main thread's share while it
  // plays, over 2.5 s of it with nothing asked of the page, then its frame intervals.
  const playing = await busyOver(client, () => new Promise((ok) => setTimeout(ok, 2500)));
  await page.waitForFunction(() => window.schoolStory.trace.includes("enter 81"), null, { timeout: 60000, polling: 100 });
  // The renderer tells when it drew a few times a second.
  await page.waitForFunction(() => window.schoolStory.drawnFrames.includes(81), null, { polling: 100 });
  // When each frame of the title sequence was first drawn (a frame may be drawn again when an ad
  // arrives), and the intervals between the frames 1 to 80 drawn (a frame never drawn, because
  // the page was too late for it, makes its neighbours' interval a double one).
  const firstDrawn = await page.evaluate(() => {
    // The page's renderer and the worker's tell in batches of their own: by time, not by order.
    const { draws, drawnFrames } = window.schoolStory, at = {};
    drawnFrames.forEach((f, i) => { if (!(f in at) || draws[i] < at[f]) at[f] = draws[i]; });
    return at;
  });
  const intervals = [];
  let last;
  for (let f = 1; f <= 80; ++f) {
    if (firstDrawn[f] === undefined) continue;
    if (last !== undefined) intervals.push(firstDrawn[f] - last);
    last = firstDrawn[f];
  }
  const heap = await heaps(client);
  const memory = await page.evaluate(() => window.schoolStory.memory()) + heap.total;
  // Held at the menu, once the interstitial is closed: ten quiet seconds.
  await page.waitForFunction(() => window.schoolStory.targets()["ad:close"], null, { timeout: 60000, polling: 100 });
  const close = await page.evaluate(() => window.schoolStory.targets()["ad:close"]);
  await page.touchscreen.tap(close[0] + close[2] / 2, close[1] + close[3] / 2);
  await page.waitForTimeout(500);
  const held = await busyOver(client, () => page.waitForTimeout(10000));
  // Touch end to the next frame drawn: the prelude and the first dialogue run.
  for (const name of ["ButtonPlay", "button", "button", "button", "button", "buttontest", "button", "button"]) {
    const t = await page.evaluate((n) => window.schoolStory.targets()[n], name);
    if (!t) break;
    await page.touchscreen.tap(t[0] + t[2] / 2, t[1] + t[3] / 2);
    await page.waitForTimeout(150);
  }
  const taps = await page.evaluate(() => window.schoolStory.tapToDraw);
  await context.close();
  return { drawn, shown, playing, held, intervals, oneToTwo: nextAfterOne(firstDrawn, firstDrawn[1] ?? drawn)[0], next: nextAfterOne(firstDrawn, firstDrawn[1] ?? drawn)[1], memory, workers: heap.workers, taps };
}

const server = spawn("python3", [join(ROOT, "bench/counting_server.py"), SITE, "0"], { stdio: ["ignore", "pipe", "pipe"] });
let sent = [];
server.stderr.on("data", (d) => { for (const l of String(d).split("\n")) if (l.startsWith("sent ")) sent.push(l.slice(5)); });
const base = await new Promise((ok) => server.stdout.on("data", (d) => {
  const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]);
}));
const floorDir = mkdtempSync(join(tmpdir(), "school-story-floor-"));
writeFileSync(join(floorDir, "index.html"), FLOOR);
const floorServer = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), floorDir, "0"], { stdio: ["ignore", "pipe", "inherit"] });
const floor = await new Promise((ok) => floorServer.stdout.on("data", (d) => {
  const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]);
}));
const browser = await chromium.launch({ executablePath: CHROMIUM,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"] });

// The bytes a first visit transfers, gzip: every file the server sent whole while the page
// started, played the title sequence for a while and its service worker installed. The page is opened as a
// player opens it, without "?trace": the service worker caches it as "./", which the HTTP cache
// then answers after a "not modified", where a page opened at another address is sent again.
async function firstVisit() {
  sent = [];
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  await page.goto(base);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.waitForTimeout(3000);
  await context.close();
  let bytes = 0;
  for (const path of sent) {
    const file = join(SITE, path === "/" ? "index.html" : decodeURIComponent(path.slice(1)));
    try { bytes += gzipSync(readFileSync(file), { level: 9 }).length; } catch (e) { /* not a file */ }
  }
  return { bytes, requests: [...sent] };
}

const kb = (b) => `${(b / 1024).toFixed(1)} KB`;
const ratio = (a, b) => `${(a / b).toFixed(2)}x the floor`;
try {
  const size = siteBytes(SITE);
  console.log(`web figures, medians of ${LOADS} fresh loads each, interleaved, headless chromium, 390x844 at 3x`);
  console.log("  CPU throttling slows the page's thread only: chromium does not throttle workers");
  console.log(`  the site, gzip, without an art pack: ${kb(size.zipped)} (${kb(size.plain)} plain; goal < 64 KB)`);
  const visit = await firstVisit();
  console.log(`  a first visit transfers ${kb(visit.bytes)} gzip (goal: no more than the site's ${kb(size.zipped)}), ` +
    `${visit.requests.length} files: ${visit.requests.join(" ")}`);
  for (const throttle of [1, 4]) {
    const runs = [], onPage = [], floors = [];
    for (let i = 0; i < LOADS; ++i) {
      runs.push(await load(browser, base, throttle));
      // The hand-over's alternative: the story kept on the page.
      for (const [start, into] of [["page", onPage]]) {
        const other = await firstFrame(browser, base + "?trace&start=" + start, throttle);
        await other.page.waitForFunction(() => window.schoolStory.drawnFrames.some((f) => f > 1), null, { polling: 100 });
        const next = await other.page.evaluate(() => {
          const { draws, drawnFrames } = window.schoolStory;
          const order = draws.map((t, i) => [t, drawnFrames[i]]).sort((a, b) => a[0] - b[0]);
          const next = order.find(([, f]) => f > 1);
          return [next[0] - order[0][0], next[1]];
        });
        into.push({ shown: other.shown, oneToTwo: next[0], next: next[1] });
        await other.context.close();
      }
      const f = await firstFrame(browser, floor, throttle);
      floors.push(f.shown);
      await f.context.close();
    }
    const intervals = runs.flatMap((r) => r.intervals), taps = runs.flatMap((r) => r.taps);
    const mean = intervals.reduce((a, b) => a + b, 0) / intervals.length;
    const floorShown = median(floors);
    const site = median(runs.map((r) => r.shown)), kept = median(onPage.map((r) => r.shown));
    console.log(throttle === 1 ? "  no throttling:" : `  at ${throttle}x CPU throttling (the page's thread):`);
    console.log(`    navigation to the first picture on screen: ${ms(site)}, ${ratio(site, floorShown)} ` +
      `(floor page ${ms(floorShown)}; goal within 1.3x); drawing calls returned at ${ms(median(runs.map((r) => r.drawn)))}`);
    const nexts = (rs) => [...new Set(rs.map((r) => r.next))].join(", ");
    console.log(`    frame 1 to the next frame drawn: ${ms(median(runs.map((r) => r.oneToTwo)))} (frame ${nexts(runs)})` +
      (throttle === 1 ? " (goal: frame 2 within 50 ms)" : ""));
    console.log(`    the hand-over compared: the story started in its workers (as built): first picture on screen ${ms(site)}, ` +
      `frame 1 to the next ${ms(median(runs.map((r) => r.oneToTwo)))}; kept on the page: ${ms(kept)} ` +
      `(${ratio(kept, floorShown)}), ${ms(median(onPage.map((r) => r.oneToTwo)))} (frame ${nexts(onPage)})`);
    console.log(`    touch end to the next frame drawn: median ${ms(median(taps))}, max ${ms(Math.max(...taps))}` +
      ` over ${taps.length} taps (goal < ${throttle === 1 ? 17 : 50} ms)`);
    console.log(`    main thread busy on a held frame over 10 s: ${(100 * median(runs.map((r) => r.held))).toFixed(2)}%` +
      ` (goal < 0.5%); during the title sequence: ${(100 * median(runs.map((r) => r.playing))).toFixed(2)}% (goal < 5%)`);
    console.log(`    title sequence frame intervals from frame 1: mean ${ms(mean)}, p99 ${ms(pct(intervals, 0.99))}` +
      ` over ${intervals.length} (goal mean 41.7 ms, p99 within 5 ms)`);
    console.log(`    JS heap and wasm memory after the title sequence: ` +
      `${(median(runs.map((r) => r.memory)) / 1048576).toFixed(1)} MB, the page's and ` +
      `${median(runs.map((r) => r.workers))} workers' heaps (goal < 12 MB)`);
  }
} finally {
  await browser.close();
  server.kill();
  floorServer.kill();
  rmSync(floorDir, { recursive: true, force: true });
}
