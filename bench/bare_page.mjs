// A phone-sized page in headless chromium, driven over the DevTools pipe with nothing enabled in
// it: for the memory walk of bench/web_art_figures.mjs. Playwright enables the Network domain in
// the page, its workers and its service worker, and chromium then keeps a copy of every response
// body a fetch brings into that renderer process (for the DevTools' own view of the response),
// up to a bound of its own: on a walk that fetches thousands of pictures that copy was most of
// the process's steady growth, and a phone keeps none of it.
//   const page = await barePage(CHROMIUM, FLAGS, { width, height, deviceScaleFactor });
//   page.goto(url), page.evaluate(fn, arg), page.waitForFunction(fn, arg, { timeout, polling }),
//   page.waitForTimeout(ms), page.touchscreen.tap(x, y), page.close()
// (the subset of a Playwright page the walk uses). A tab the page opens is closed at once.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The switches Playwright gives a headless chromium that bear on a page's work and memory.
const SWITCHES = ["--headless", "--hide-scrollbars", "--mute-audio", "--no-sandbox", "--disable-dev-shm-usage",
  "--disable-background-timer-throttling", "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding",
  "--disable-back-forward-cache", "--disable-popup-blocking", "--disable-ipc-flooding-protection", "--disable-hang-monitor",
  "--disable-extensions", "--disable-default-apps", "--no-default-browser-check", "--password-store=basic",
  "--force-color-profile=srgb", "--disable-features=PaintHolding,DestroyProfileOnBrowserClose,MediaRouter,OptimizationHints"];

export async function barePage(executable, flags, phone) {
  const profile = mkdtempSync(join(tmpdir(), "school-story-bare-"));
  const proc = spawn(executable, [...SWITCHES, ...flags, "--remote-debugging-pipe", `--user-data-dir=${profile}`, "about:blank"],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const [toBrowser, fromBrowser] = [proc.stdio[3], proc.stdio[4]];
  let nextId = 1, pending = "";
  const waiting = new Map(), listeners = [];
  fromBrowser.on("data", (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf("\0")) >= 0) {
      const m = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      if (m.id && waiting.has(m.id)) {
        const [ok, fail] = waiting.get(m.id);
        waiting.delete(m.id);
        if (m.error) fail(new Error(m.error.message)); else ok(m.result);
      } else if (m.method) {
        for (const l of listeners) l(m);
      }
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((ok, fail) => {
    const id = nextId++;
    waiting.set(id, [ok, fail]);
    toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + "\0");
  });

  const { browserContextId } = await send("Target.createBrowserContext");
  const { targetId } = await send("Target.createTarget", { url: "about:blank", browserContextId });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  // A tab a link opens: closed at once, as a player comes back from it.
  listeners.push((m) => {
    if (m.method === "Target.targetCreated" && m.params.targetInfo.type === "page" && m.params.targetInfo.targetId !== targetId) {
      send("Target.closeTarget", { targetId: m.params.targetInfo.targetId }).catch(() => {});
    }
  });
  await send("Target.setDiscoverTargets", { discover: true });
  const page = (method, params) => send(method, params, sessionId);
  await page("Emulation.setDeviceMetricsOverride", { width: phone.width, height: phone.height,
    deviceScaleFactor: phone.deviceScaleFactor, mobile: true, screenWidth: phone.width, screenHeight: phone.height });
  await page("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });

  const evaluate = async (fn, arg) => {
    const r = await page("Runtime.evaluate", { expression: `(${fn})(${arg === undefined ? "" : JSON.stringify(arg)})`,
      awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  };
  const waitForTimeout = (ms) => new Promise((ok) => setTimeout(ok, ms));
  return {
    goto: (url) => page("Page.navigate", { url }),
    evaluate,
    waitForTimeout,
    async waitForFunction(fn, arg, { timeout = 30000, polling = 100 } = {}) {
      const until = Date.now() + timeout;
      for (;;) {
        if (await evaluate(fn, arg).catch(() => false)) return;
        if (Date.now() > until) throw new Error("timed out waiting for " + fn);
        await waitForTimeout(polling);
      }
    },
    touchscreen: {
      async tap(x, y) {
        await page("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
        await page("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
      },
    },
    async close() {
      await send("Browser.close").catch(() => {});
      await new Promise((ok) => (proc.exitCode !== null ? ok() : proc.once("exit", ok)));
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
