"""The window's frame log on an art pack, for a browser test to compare with the page: launches
the window on an Xvfb of its own with --assets PACK, closes the interstitial at the main menu with
a real click, and prints the targets of the menu's frame log line after it, as JSON
{name: [x, y, w, h]} in window points.
  python3 tests/window_targets.py APP PACK"""
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb import start_xvfb  # noqa: E402

import window_test  # noqa: E402 (reads the app from argv[1])


def main():
    app, pack = sys.argv[1], sys.argv[2]
    xvfb, display = start_xvfb()
    data = tempfile.mkdtemp(prefix="school-story-targets-")
    log = os.path.join(data, "frames.log")
    open(log, "w").close()  # read before the window has opened it
    window = None
    try:
        window = window_test.App(display, data, log, ["--assets", pack])
        if not window.wait_for_target("ad:close"):
            sys.exit("the interstitial never came")
        window.click("ad:close")
        deadline = time.monotonic() + window_test.WAIT
        while time.monotonic() < deadline and "ad:close" in window.targets():
            time.sleep(0.05)
        targets = window.targets()
        if "ad:close" in targets:
            sys.exit("the interstitial did not close")
        print(json.dumps({name: list(rect) for name, rect in targets.items()}))
    finally:
        if window:
            window.proc.kill()
            window.proc.wait()
        xvfb.kill()


if __name__ == "__main__":
    main()
