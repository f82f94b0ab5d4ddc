// The web preview as a maker uses it: `school-story preview --web` on a copy of the scene files,
// the page in Debian's chromium (a phone context, real touches at the places the page reports)
// tapped to choice point 1; an edit under the running preview reloads the page at the same frame
// with what changed said over the picture; a planted error shows its finding over the last good
// story, which plays on; the mended files reload; and the player's checkpoint on the preview's
// origin is neither read nor written. The site is the makers' build (build-web/preview), the only
// one with a maker's preview in the page.
//   node --test tests/web/preview_test.mjs     (SITE=build-web/preview APP=build/school-story)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);
const SITE = resolve(process.env.SITE || join(ROOT, "build-web/preview"));
const APP = resolve(process.env.APP || join(ROOT, "build/school-story"));
const SHOTS = process.env.SCHOOL_STORY_SCREENSHOTS;
const WAIT = 30000;
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const FLAGS = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--autoplay-policy=user-gesture-required"];

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).stdout.trim();
    if (found) return found;
  }
  throw new Error("no chromium on PATH (set CHROMIUM)");
}

let work, preview, base, browser;
const said = []; // the preview's standard error, line by line

before(async () => {
  assert.ok(existsSync(join(SITE, "index.html")), `no site in ${SITE}: run scripts/build-web`);
  work = mkdtempSync(join(tmpdir(), "school-story-preview-web-"));
  cpSync(join(ROOT, "src/content"), join(work, "story"), { recursive: true });
  preview = spawn(APP, ["preview", "--web", "--scenes", join(work, "story"), "--site", SITE, "--port", "0"],
    { stdio: ["ignore", "ignore", "pipe"] });
  let rest = "";
  preview.stderr.on("data", (d) => {
    const lines = (rest + d).split("\n");
    rest = lines.pop();
    said.push(...lines);
  });
  base = await new Promise((ok, fail) => {
    preview.stderr.on("data", () => {
      const m = said.map((l) => /on (http:\/\/127\.0\.0\.1:\d+\/)\?preview /.exec(l)).find(Boolean);
      if (m) ok(m[1]);
    });
    preview.on("exit", (code) => fail(new Error(`the preview ended (${code}): ${said.join("\n")}`)));
  });
  browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
});

after(async () => {
  await browser?.close();
  preview?.kill("SIGTERM");
  if (work) rmSync(work, { recursive: true, force: true });
});

// As an editor saves: a new file renamed over the old one.
function edit(path, old, now) {
  const text = readFileSync(path, "utf8");
  assert.ok(text.includes(old), old);
  writeFileSync(path + ".new", text.replace(old, now));
  renameSync(path + ".new", path);
}

const state = (page) => page.evaluate(() => window.schoolStory.state());

// The page, once its story runs (after each reload too) and holds at `frame`.
async function heldAt(page, frame) {
  await page.waitForFunction((f) => window.schoolStory && window.schoolStory.state() === `state ${f} held`,
    frame, { timeout: WAIT });
}

async function waitTrace(page, line) {
  await page.waitForFunction((l) => window.schoolStory.trace.includes(l), line, { timeout: WAIT });
}

async function tap(page, name) {
  const handle = await page.waitForFunction((n) => window.schoolStory.targets()[n], name, { timeout: WAIT });
  const [x, y, w, h] = await handle.jsonValue();
  await page.touchscreen.tap(x + w / 2, y + h / 2);
}

async function shot(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `web-${name}.png`) });
}

async function closeInterstitial(page) {
  await waitTrace(page, "ad show");
  await tap(page, "ad:close");
  await waitTrace(page, "log interstitialClosed house interstitial");
}

// The checkpoint on the preview's origin, read or written from another page of the site.
async function checkpoint(page, value) {
  await page.goto(base + "manifest.webmanifest");
  return page.evaluate((v) => new Promise((ok, fail) => {
    const r = indexedDB.open("school-story", 1);
    r.onupgradeneeded = () => r.result.createObjectStore("lastFrame");
    r.onsuccess = () => {
      const tx = r.result.transaction("lastFrame", v === undefined ? "readonly" : "readwrite");
      const store = tx.objectStore("lastFrame");
      const got = v === undefined ? store.get("gotoLastFrame") : store.put(v, "gotoLastFrame");
      tx.oncomplete = () => { r.result.close(); ok(got.result); };
      tx.onerror = () => fail(tx.error);
    };
  }), value);
}

test("an edit under the running web preview reloads the page at the same frame; errors keep the last good story", async () => {
  const context = await browser.newContext(PHONE);
  const page = await context.newPage();
  const lines = [];
  page.on("console", (m) => lines.push(m.text()));
  page.on("pageerror", (e) => lines.push("pageerror: " + e.message));
  let loads = 0;
  page.on("load", () => { loads += 1; });

  // A checkpoint a former run left on this origin: the preview neither resumes from it nor
  // overwrites it.
  await checkpoint(page, 850);
  await page.goto(base + "?preview&trace");
  await page.waitForFunction(() => window.schoolStory, null, { timeout: WAIT });
  await page.evaluate(() => window.schoolStory.ready);
  await waitTrace(page, "enter 81");
  assert.ok((await page.evaluate(() => window.schoolStory.trace)).includes("enter 1"), "the title sequence did not play");
  // Its story is the preview's own: the page draws no first launch's pictures painted at build time.
  assert.equal(await page.evaluate(() => firstFrames), null, "the page drew the built story's first pictures");
  await closeInterstitial(page);
  for (const [control, frame] of [["ButtonPlay", 85], ["button", 91], ["button", 96], ["button", 111],
    ["button", 112], ["buttontest", 113], ["button", 114], ["button", 115], ["button", 116], ["button", 117]]) {
    await tap(page, control);
    await heldAt(page, frame);
  }
  assert.ok(await page.evaluate(() => "one3" in window.schoolStory.targets()));

  // An option taken out: the page reloads itself at frame 117, with the news.
  const episode = join(work, "story", "story", "episode01.scenes");
  let loaded = loads;
  const begun = Date.now();
  edit(episode, "one1: show 119; one2: show 123; one3: show 127", "one1: show 119; one2: show 123");
  await page.waitForFunction(() => !document.getElementById("loading"), null, { timeout: WAIT }).catch(() => {});
  await page.waitForFunction(() => window.schoolStory && window.schoolStory.state() === "state 117 held" &&
    !("one3" in window.schoolStory.targets()) && "one2" in window.schoolStory.targets(), null, { timeout: WAIT, polling: 10 });
  console.log(`web preview: the edit was on the page at frame 117 ${((Date.now() - begun) / 1000).toFixed(2)} s after the file was saved`);
  assert.equal(loads, loaded + 1, "the page did not reload once");
  const notes = await page.waitForFunction(() => document.getElementById("preview-notes")?.textContent, null, { timeout: WAIT });
  assert.match(await notes.jsonValue(), /^Reloaded\nframe 117: 3 options → 2/);
  assert.ok(said.includes("preview: reloaded; the page goes on at frame 117"), said.join("\n"));
  await shot(page, "preview-reloaded");

  // A soft-lock planted: the finding over the picture in check's words, the old story on.
  loaded = loads;
  edit(episode, "123 | - | button: advance", "123 | - | button: open facebookLink");
  const findings = await page.waitForFunction(() => {
    const box = document.getElementById("preview-findings");
    return box && !box.hidden && box.textContent;
  }, null, { timeout: WAIT });
  assert.match(await findings.jsonValue(),
    /^Errors: the last good story plays on\n.*\/story\/episode01\.scenes:14: error: soft-lock: frame 123 holds /m);
  assert.ok(said.some((l) => /^ {2}.*\/story\/episode01\.scenes:14: error: soft-lock: frame 123 holds /.test(l)), said.join("\n"));
  await shot(page, "preview-errors");
  const { findings: reported } = await (await fetch(base + "preview/status")).json();
  assert.ok(reported.some((l) => said.includes("  " + l)), "the page and the terminal differ");
  await tap(page, "one2");
  await heldAt(page, 123); // the last good story: 123 advances
  assert.equal(loads, loaded, "the page reloaded on files with errors");

  // Mended: the page reloads at the frame it is on, the findings gone.
  edit(episode, "123 | - | button: open facebookLink", "123 | - | button: advance");
  await page.waitForFunction(() => window.schoolStory && window.schoolStory.state() === "state 123 held" &&
    location.search.includes("frame=123"), null, { timeout: WAIT });
  assert.equal(loads, loaded + 1);
  assert.equal(await page.evaluate(() => document.getElementById("preview-findings")), null);
  await tap(page, "button");
  await page.waitForFunction(() => window.schoolStory.trace.includes("enter 124"), null, { timeout: WAIT });

  assert.deepEqual(lines.filter((l) => /school-story: stored|pageerror|error/.test(l)), []);
  assert.equal(await checkpoint(page), 850, "the player's checkpoint was touched");
  await context.close();
});
