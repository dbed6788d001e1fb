"""End-to-end cases of the viewer as the one link of a desktop: a second start
hands its work to the viewer that runs, and a viewer waiting in the queue takes
the link over when that one ends.

    /usr/bin/python3 link_cases.py CASE
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cases import FOUR_PAGES, MASTER, ONE_PAGE, THREE_PAGES, image_windows, wait_caption  # noqa: E402
from harness import SERVICE, poll, run_case  # noqa: E402


def second_start(s, *args):
    """Runs the program again as a user would; returns (exit code, output)."""
    env = dict(os.environ)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    done = subprocess.run([s.binary, *args], env=env, capture_output=True, text=True, timeout=30)
    return done.returncode, done.stdout + done.stderr


def captions_of_every_viewer(a11y):
    """Frame captions of every running viewer (a11y.application finds only the first)."""
    desktop = a11y.pyatspi.Registry.getDesktop(0)
    seen = []
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is None or app.name != "lumeno":
                continue
            app.set_cache_mask(a11y.Atspi.Cache.NONE)
            seen += [n for r, n, _ in a11y.walk(app) if r in ("frame", "internal frame")]
        except Exception:
            continue  # a viewer that just went away
    return seen


def active_window_pid(s):
    out = s.xdotool("getactivewindow", "getwindowpid")
    try:
        return int(out.stdout.split()[-1])
    except (ValueError, IndexError):
        return None


def hidden(s, wid):
    """Whether the window manager shows the window as minimized."""
    out = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], capture_output=True, text=True, timeout=10)
    return "_NET_WM_STATE_HIDDEN" in out.stdout


def case_second_start(s):
    """A second start hands its command or files to the running viewer, brings it forward and ends."""
    first = s.start_viewer("%s,First" % s.sample(ONE_PAGE))
    s.wait_for_link()
    import a11y
    wait_caption(a11y, "First")

    # The viewer lies hidden under the desktop; the second start brings it back.
    master = poll(lambda: s.visible_windows(MASTER), 20)
    assert master, "the viewer's master window is not on the display; " + s.describe_windows()
    s.xdotool("windowminimize", str(master[-1]))
    assert poll(lambda: hidden(s, master[-1]) and active_window_pid(s) != first.pid, 20), \
        "the master window was not minimized; " + s.describe_windows()
    code, out = second_start(s, s.sample(FOUR_PAGES) + " page=2,Second")
    assert code == 0, "second start exited %s: %s" % (code, out)
    wait_caption(a11y, "Second Page 2 of 4")
    assert s._bus_pid(SERVICE) == first.pid
    assert poll(lambda: active_window_pid(s) == first.pid, 20), \
        "the running viewer was not brought to the front (active window of pid %s); %s" \
        % (active_window_pid(s), s.describe_windows())

    # Files from a file manager each open in a window of their own there,
    # a comma in a name included.
    odd = os.path.join(s.tmp, "scan, page=5 of cmd=new.tif")
    with open(s.sample(FOUR_PAGES), "rb") as src, open(odd, "wb") as dst:
        dst.write(src.read())
    code, out = second_start(s, odd, s.sample(THREE_PAGES))
    assert code == 0, "second start with files exited %s: %s" % (code, out)
    wait_caption(a11y, odd + " Page 1 of 4")
    wait_caption(a11y, s.sample(THREE_PAGES) + " Page 1 of 3")
    assert "Second Page 2 of 4" in image_windows(a11y), image_windows(a11y)
    assert first.poll() is None, "the running viewer ended"


def case_takeover(s):
    """A viewer started with --new-instance waits for the link and takes it over when the first ends."""
    first = s.start_viewer("%s,First" % s.sample(ONE_PAGE))
    s.wait_for_link()
    import a11y
    wait_caption(a11y, "First")
    second = s.start_viewer("--new-instance", "%s page=3,Second viewer" % s.sample(FOUR_PAGES))
    a11y.wait_until(lambda: "Second viewer Page 3 of 4" in captions_of_every_viewer(a11y), 20,
                    what="the second viewer's window")
    assert s._bus_pid(SERVICE) == first.pid, "the second viewer took the name from the first"

    first.terminate()
    first.wait(timeout=20)
    assert poll(lambda: s._bus_pid(SERVICE) == second.pid, 20), "the waiting viewer did not take the link over"
    assert s.poke("%s page=4,Through the link" % s.sample(FOUR_PAGES)).returncode == 0
    wait_caption(a11y, "Through the link Page 4 of 4")
    assert second.poll() is None


CASES = {
    "second_start": case_second_start,
    "takeover": case_takeover,
}


if __name__ == "__main__":
    sys.exit(run_case(CASES, "link_cases.py", 50))
