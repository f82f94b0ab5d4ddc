"""Broken assets and missing devices, in the window on its own Xvfb: a missing, empty or corrupt
picture or sound falls back to the generated one with one warning each; with no audio device
the story runs silent; with no link opener a link is one warning; the story goes on each time."""
import os
import shutil
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test as w  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")


def warnings(app):
    return [l for l in app.lines if l.startswith("school-story: warning:")]


def broken_assets(work):
    """A copy of the art pack with one broken file of every kind."""
    pack = os.path.join(work, "assets")
    shutil.copytree(ASSETS, pack)
    broken = {
        "frames/0081.png": b"not a picture",
        "frames/0085.png": b"",
        "sounds/betul.wav": b"",
        "sounds/navigate.ogg": b"OggS but nothing after it",
        "ads/banner.png": b"\x89PNG\r\n\x1a\n truncated",
    }
    for name, content in broken.items():
        os.makedirs(os.path.dirname(os.path.join(pack, name)), exist_ok=True)
        with open(os.path.join(pack, name), "wb") as f:
            f.write(content)
    return pack, broken


def main():
    xvfb, display = w.start_xvfb()
    try:
        with tempfile.TemporaryDirectory() as work:
            pack, broken = broken_assets(work)
            app = w.App(display, os.path.join(work, "data1"), os.path.join(work, "a.log"),
                        args=("--assets", pack))
            w.check(app.wait_for("enter 81"), "broken assets: the menu was not reached")
            app.dismiss_interstitial()
            app.click("ButtonPlay")
            w.check(app.wait_for("enter 85"), "broken assets: Play did not show 85")
            app.click("button")
            w.check(app.wait_for("enter 91"), "broken assets: Next did not show 91")
            shot = w.screenshot(display, "broken-assets")
            w.check(len(w.xshot.colours(shot)) > 10, "broken assets: the screenshot is blank")
            app.key()
            w.check(app.finish() == 0, "broken assets: the app did not exit cleanly")
            # Hub 691's music is the broken navigate.ogg.
            data = os.path.join(work, "data1")
            store = sqlite3.connect(os.path.join(data, "lastFrame.sqlite"))
            store.execute("INSERT OR REPLACE INTO entries VALUES ('gotoLastFrame', 691)")
            store.commit()
            store.close()
            hub = w.App(display, data, os.path.join(work, "a2.log"), args=("--assets", pack))
            w.check(hub.wait_for("cue navigate channelAsh 0 100000"), "broken assets: no hub 691")
            hub.dismiss_interstitial()
            hub.wait_for_target("navigation3")
            hub.click("navigation3")
            w.check(hub.wait_for("enter 696"), "broken assets: the hub did not go on")
            hub.key()
            w.check(hub.finish() == 0, "broken assets: the hub launch did not exit cleanly")
            for launch, names in ((app, [n for n in broken if "navigate" not in n]),
                                  (hub, ["sounds/navigate.ogg"])):
                seen = warnings(launch)
                for name in names:
                    hits = [l for l in seen if os.path.basename(name) in l]
                    w.check(len(hits) == 1, f"{name}: expected one warning, got {hits or seen}")

            silent = w.App(display, os.path.join(work, "data2"), os.path.join(work, "b.log"),
                           env_extra={"SDL_AUDIODRIVER": "no-such-driver"})
            w.check(silent.wait_for("enter 81"), "no audio device: the menu was not reached")
            silent.dismiss_interstitial()
            silent.click("ButtonPlay")
            w.check(silent.wait_for("cue betul channelPlay 0 0"), "no audio device: Play failed")
            silent.key()
            w.check(silent.finish() == 0,
                    "no audio device: the app did not exit cleanly: " + " / ".join(silent.lines[-5:]))
            sound = [l for l in warnings(silent) if "silent" in l]
            w.check(len(sound) == 1, f"no audio device: expected one warning, got {warnings(silent)}")

            empty_path = os.path.join(work, "bin")
            os.makedirs(empty_path)
            nolinks = w.App(display, os.path.join(work, "data3"), os.path.join(work, "c.log"),
                            env_extra={"PATH": empty_path})
            w.check(nolinks.wait_for("enter 81"), "no link opener: the menu was not reached")
            nolinks.dismiss_interstitial()
            nolinks.click("facebook")
            w.check(nolinks.wait_for("open https://www.facebook.com/brightvale/?ref=br_rs"),
                    "no link opener: the link was not opened")
            nolinks.click("ButtonCredit")
            w.check(nolinks.wait_for("enter 83"), "no link opener: the story did not go on")
            nolinks.key()
            w.check(nolinks.finish() == 0, "no link opener: the app did not exit cleanly")
            opener = [l for l in warnings(nolinks) if "facebook" in l or "xdg-open" in l]
            w.check(len(opener) == 1, f"no link opener: expected one warning, got {warnings(nolinks)}")
    finally:
        xvfb.terminate()
        xvfb.wait()
    print("device faults: all checks passed" if not w.failures else
          f"device faults: {len(w.failures)} failed")
    return 1 if w.failures else 0


if __name__ == "__main__":
    sys.exit(main())
