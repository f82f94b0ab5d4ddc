"""An X server of the test's own: Xvfb on a free display number, which it reports itself."""
import os
import subprocess


def start_xvfb():
    """Starts Xvfb; returns the process and its display name (":N")."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "720x1280x24",
                             "-nolisten", "tcp"], pass_fds=[write],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        got = os.read(read, 16)
        if not got:
            raise RuntimeError("Xvfb did not start")
        number += got
    os.close(read)
    return xvfb, ":" + number.decode().strip()
