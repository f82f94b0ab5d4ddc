// The site as scripts/build-web builds it, but with the art pack's code kept (--pack-code), for
// the tests that put a pack of their own into a copy of it: the players' site, built without a
// pack, has none of that code.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const ROOT = resolve(new URL("../..", import.meta.url).pathname);

// Builds it (once a test file) into a folder of its own, from the module scripts/build-web
// compiled and the first pictures it painted, and answers that folder.
let built = null;
export function packCodeSite() {
  if (!built) {
    built = join(mkdtempSync(join(tmpdir(), "school-story-pack-code-")), "site");
    execFileSync("python3", [join(ROOT, "src/hosts/web/build_site.py"), "--site", built,
      "--module", join(ROOT, "build-web/cmake/src/hosts/web"), "--pack-code",
      "--first-frames", join(ROOT, "build-web/first-frames.json")], { stdio: ["ignore", "ignore", "inherit"] });
  }
  return built;
}

// Removes it, if it was built.
export function removePackCodeSite() {
  if (built) rmSync(resolve(built, ".."), { recursive: true, force: true });
  built = null;
}
