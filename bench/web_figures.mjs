// The web build's figures, measured in headless chromium on 127.0.0.1 with a phone context
// (390x844 at 3x, touch), as medians of fresh loads, with no throttling and at 4x CPU throttling
// (a mid-range phone): the site's size, navigation to the first frame drawn, touch end to the next
// frame drawn, main-thread busy time on a held frame and in a play segment, the title sequence's
// frame intervals, and memory after the title sequence. The first frame is taken on at least 15
// loads: it varies most.
//   node bench/web_figures.mjs [LOADS]      (run by scripts/figures --web)
import { spawn, spawnSync } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { join, resolve } from "node:path";

const ROOT = resolve(new URL("..", import.meta.url).pathname);
const { chromium } = await import(join(ROOT, "tests/web/node_modules/playwright-core/index.mjs"));
const SITE = join(ROOT, "build-web/site");
const LOADS = Number(process.argv[2] || 5);
const FIRST_LOADS = Math.max(LOADS, 15);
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

// A fresh load up to its first frame drawn.
async function firstFrame(browser, base, throttle) {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const client = await context.newCDPSession(page);
  await client.send("Performance.enable");
  if (throttle > 1) await client.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  // The page says on its console when its first picture is shown. Asking the page itself would
  // load Playwright's script into it, 15-20 ms of the page's thread (four times that at 4x) in
  // the middle of its start.
  const shown = page.waitForEvent("console", { predicate: (m) => m.text() === "school-story: shown", timeout: 60000 });
  await page.goto(base + "?trace", { waitUntil: "commit" });
  await shown;
  // Every wait looks every 100 ms: by default it would look on every animation frame, which is
  // work on the page's thread that the page itself never asks for.
  await page.waitForFunction(() => window.schoolStory && window.schoolStory.draws.length > 0, null, { polling: 100 });
  return { context, page, client, firstDraw: await page.evaluate(() => window.schoolStory.draws[0]) };
}

async function load(browser, base, throttle) {
  const { context, page, client, firstDraw } = await firstFrame(browser, base, throttle);
  // The title sequence (80 frames, 3.3 s from the first): the main thread's share while it
  // plays, over 2.5 s of it with nothing asked of the page, then its frame intervals.
  const playing = await busyOver(client, () => new Promise((ok) => setTimeout(ok, 2500)));
  await page.waitForFunction(() => window.schoolStory.trace.includes("enter 81"), null, { timeout: 60000, polling: 100 });
  // The renderer tells when it drew a few times a second.
  await page.waitForFunction(() => window.schoolStory.drawnFrames.includes(81), null, { polling: 100 });
  // When each frame of the title sequence was first drawn (a frame may be drawn again when an ad
  // arrives), and the intervals between the frames 2 to 80 drawn (a frame never drawn, because
  // the page was too late for it, makes its neighbours' interval a double one).
  const firstDrawn = await page.evaluate(() => {
    const { draws, drawnFrames } = window.schoolStory, at = {};
    drawnFrames.forEach((f, i) => { if (!(f in at)) at[f] = draws[i]; });
    return at;
  });
  const intervals = [];
  let last; // frame 2 itself may be one the page was too late for
  for (let f = 2; f <= 80; ++f) {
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
  return { firstDraw, playing, held, intervals, memory, workers: heap.workers, taps };
}

const server = spawn("python3", [join(ROOT, "src/hosts/web/serve.py"), SITE, "0"], { stdio: ["ignore", "pipe", "inherit"] });
const base = await new Promise((ok) => server.stdout.on("data", (d) => {
  const m = /http:\/\/[^/ ]+\//.exec(String(d)); if (m) ok(m[0]);
}));
const browser = await chromium.launch({ executablePath: CHROMIUM,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"] });
try {
  const size = siteBytes(SITE);
  console.log(`web figures, ${LOADS} fresh loads each (${FIRST_LOADS} up to the first frame), headless chromium, 390x844 at 3x`);
  console.log(`  whole site transferred, gzip, without an art pack: ${(size.zipped / 1024).toFixed(1)} KB` +
    ` (${(size.plain / 1024).toFixed(1)} KB plain; goal < 100 KB)`);
  for (const throttle of [1, 4]) {
    const runs = [];
    for (let i = 0; i < LOADS; ++i) runs.push(await load(browser, base, throttle));
    // The first frame varies most from load to load on a shared machine: more loads, up to it.
    const firsts = runs.map((r) => r.firstDraw);
    while (firsts.length < FIRST_LOADS) {
      const { context, firstDraw } = await firstFrame(browser, base, throttle);
      firsts.push(firstDraw);
      await context.close();
    }
    const intervals = runs.flatMap((r) => r.intervals), taps = runs.flatMap((r) => r.taps);
    const mean = intervals.reduce((a, b) => a + b, 0) / intervals.length;
    console.log(throttle === 1 ? "  no throttling:" : `  at ${throttle}x CPU throttling:`);
    console.log(`    navigation to the first frame drawn: median ${ms(median(firsts))} over ${firsts.length} loads` +
      ` (goal < ${throttle === 1 ? 100 : 400} ms)`);
    console.log(`    touch end to the next frame drawn: median ${ms(median(taps))}, max ${ms(Math.max(...taps))}` +
      ` over ${taps.length} taps (goal < ${throttle === 1 ? 17 : 50} ms)`);
    console.log(`    main thread busy on a held frame over 10 s: ${(100 * median(runs.map((r) => r.held))).toFixed(2)}%` +
      ` (goal < 0.5%); during the title sequence: ${(100 * median(runs.map((r) => r.playing))).toFixed(2)}% (goal < 5%)`);
    console.log(`    title sequence frame intervals: mean ${ms(mean)}, p99 ${ms(pct(intervals, 0.99))}` +
      ` over ${intervals.length} (goal mean 41.7 ms, p99 within 5 ms)`);
    console.log(`    JS heap and wasm memory after the title sequence: median ` +
      `${(median(runs.map((r) => r.memory)) / 1048576).toFixed(1)} MB, the page's and ` +
      `${median(runs.map((r) => r.workers))} workers' heaps (goal < 16 MB)`);
  }
} finally {
  await browser.close();
  server.kill();
}
