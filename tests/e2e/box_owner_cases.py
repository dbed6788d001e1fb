"""End-to-end cases of the window a message box belongs to: a box the
viewer shows while another program has the focus is the viewer's own.

    /usr/bin/python3 box_owner_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import subprocess
import sys

from harness import LINK_IFACE, LINK_PATH, SERVICE, gvariant_string, poll, run_case
from cases import MASTER


def transient_for(s, window):
    """The window `window` is transient for (WM_TRANSIENT_FOR), or None."""
    out = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"],
                         capture_output=True, text=True, timeout=10).stdout
    if "window id #" not in out:
        return None
    return int(out.split("#")[-1].strip(), 16)


def case_link_box_over_another_program(s):
    """A command from the database while another program is in front: its box is the master window's."""
    s.start_viewer()
    s.wait_for_link()
    assert s.activate(MASTER), s.describe_windows()
    master = s.visible_windows(MASTER)[-1]

    s._spawn("xmessage", ["xmessage", "-title", "Another program", "-geometry", "500x200+200+200",
                          "Another program has the focus"])
    assert s.activate("Another program"), s.describe_windows()

    # The poke waits for the box to be answered, so it runs beside the case.
    missing = os.path.join(s.tmp, "gone.tif")
    s._spawn("gdbus", ["gdbus", "call", "--session", "--dest", SERVICE, "--object-path", LINK_PATH,
                       "--method", LINK_IFACE + ".Poke", "Linkbox", gvariant_string(missing + ",Gone")])
    boxes = poll(lambda: s.visible_windows("Insert Disk"), 20)
    assert boxes, "no box about the missing file; " + s.describe_windows()
    owner = transient_for(s, boxes[-1])
    assert owner == master, "the box is transient for %r, not the master window %r; %s" % (
        owner, master, s.describe_windows())

    assert s.activate("Insert Disk"), s.describe_windows()
    s.xdotool("key", "--clearmodifiers", "Escape")
    assert poll(lambda: not s.visible_windows("Insert Disk"), 15), "the box stayed: " + s.describe_windows()
    assert s.viewer.poll() is None, "the viewer ended"


CASES = {
    "link_box_over_another_program": case_link_box_over_another_program,
}


def main():
    return run_case(CASES, "box_owner_cases.py", 60)


if __name__ == "__main__":
    sys.exit(main())
