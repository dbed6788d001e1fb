"""End-to-end cases of the viewer's windows: several files opened at once,
each in a window of its own that can be seen.

    /usr/bin/python3 windows_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import sys

from harness import run_case
from desktop_cases import image_windows

FILES = ("text-g4-300dpi.tif", "fax-204x98.tif", "picture.png")


def case_files_cascade(s):
    """`lumeno --files A B C` shows each file in its own window, each window a
    step lower and to the right of the one before, so every caption shows."""
    paths = [s.sample(name) for name in FILES]
    s.start_viewer("--files", *paths)
    s.wait_for_link()
    import a11y

    def placed():
        frames = {}
        for role, name, acc in a11y.nodes(("frame", "internal frame")):
            for path in paths:
                if name == path or name.startswith(path + " Page "):
                    frames[path] = a11y.extents(acc)
        return frames if len(frames) == len(paths) else None
    # The window manager and the layout may still move them once: read until
    # two looks agree.
    last = {}

    def steady():
        now = placed()
        same = now is not None and now == last.get("frames")
        last["frames"] = now
        return now if same else None
    frames = a11y.wait_until(steady, 20, 0.3, "a still window for each of %r (seen %r, last %r)"
                             % (paths, image_windows(a11y), last.get("frames")))
    corners = [frames[p][:2] for p in paths]
    assert len(set(corners)) == len(corners), "windows at one place: %r" % frames
    # Opened in order, each lies below and right of the one before.
    for before, after in zip(corners, corners[1:]):
        assert after[0] > before[0] and after[1] > before[1], "not a cascade: %r" % corners


CASES = {
    "files_cascade": case_files_cascade,
}


def main():
    # End before CTest's 60 s time-out kills us.
    return run_case(CASES, "windows_cases.py", 50)


if __name__ == "__main__":
    sys.exit(main())
