"""End-to-end cases of the viewer as a desktop program: installed from its
build tree, and held with the mouse as people hold the viewers they know.

    /usr/bin/python3 desktop_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import re
import subprocess
import sys

from harness import poll, run_case

MASTER = "Carvel Lumeno v5.2 "
FOUR_PAGES = "text-g4-300dpi.tif"
ONE_PAGE = "fax-204x98.tif"
APP_ID = "org.lumeno.lumeno"


def image_windows(a11y):
    return [n for r, n, _ in a11y.nodes(("frame", "internal frame")) if n != MASTER]


def install(s):
    """Installs the build tree into a fresh prefix and returns the prefix."""
    prefix = os.path.join(s.tmp, "prefix")
    out = subprocess.run([os.environ["LUMENO_CMAKE"], "--install", os.environ["LUMENO_BUILD_DIR"],
                          "--prefix", prefix], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, "cmake --install failed: " + out.stdout + out.stderr
    return prefix


def case_installed_tree(s):
    """The installed tree holds the desktop's files, and the installed viewer
    opens a file, keeps its settings with the user and shows the installed help."""
    prefix = install(s)
    share = os.path.join(prefix, "share")
    expected = ["bin/lumeno", "bin/lumeno-page", "share/lumeno/lumeno.html",
                "share/applications/%s.desktop" % APP_ID, "share/metainfo/%s.metainfo.xml" % APP_ID,
                "share/mime/packages/%s.xml" % APP_ID, "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
                "share/man/man1/lumeno.1.gz", "share/man/man1/lumeno-page.1.gz"]
    expected += ["share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, APP_ID) for n in (16, 22, 24, 32, 48, 64, 128, 256)]
    missing = [p for p in expected if not os.path.isfile(os.path.join(prefix, p))]
    assert not missing, "not installed: %r" % missing
    for name in ("lumeno", "lumeno-page"):
        assert os.access(os.path.join(prefix, "bin", name), os.X_OK), name + " is not executable"
    # Every icon is the size its folder says (PNG header: width, height at 16..24).
    for n in (16, 22, 24, 32, 48, 64, 128, 256):
        with open(os.path.join(share, "icons/hicolor/%dx%d/apps/%s.png" % (n, n, APP_ID)), "rb") as f:
            head = f.read(24)
        size = (int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"))
        assert head[:8] == b"\x89PNG\r\n\x1a\n" and size == (n, n), "icon %d: %r" % (n, size)
    desktop = open(os.path.join(share, "applications/%s.desktop" % APP_ID)).read()
    assert re.search(r"^Exec=lumeno --files %F$", desktop, re.M), desktop
    assert "image/x-dcx;" in desktop and "image/tiff;" in desktop, desktop

    # A help file of the installed tree's own, told apart by its title.
    help_file = os.path.join(share, "lumeno/lumeno.html")
    text = open(help_file, encoding="utf-8").read()
    text, count = re.subn(r"<title>.*?</title>", "<title>Installed help</title>", text, count=1, flags=re.S)
    assert count == 1, "the help file has no title"
    with open(help_file, "w", encoding="utf-8") as f:
        f.write(text)

    # Installed, the settings folder is under XDG_CONFIG_HOME, not the program's.
    config = os.path.join(s.tmp, "config")
    os.makedirs(os.path.join(config, "lumeno"))
    with open(os.path.join(config, "lumeno", "imgfile.txt"), "w") as f:
        f.write(s.sample(ONE_PAGE) + "\r\n")
    os.environ.pop("LUMENO_HOME", None)
    os.environ["XDG_CONFIG_HOME"] = config
    os.environ["HOME"] = s.home

    s.binary = os.path.join(prefix, "bin", "lumeno")
    s.start_viewer("%s page=2,Installed" % s.sample(FOUR_PAGES))
    s.wait_for_link()
    import a11y
    a11y.wait_until(lambda: "Installed Page 2 of 4" in image_windows(a11y), 20,
                    what="the installed viewer's window 'Installed Page 2 of 4'")

    assert s.poke("imagefile2").returncode == 0
    a11y.wait_until(lambda: any(c.startswith(s.sample(ONE_PAGE)) for c in image_windows(a11y)), 20,
                    what="the file listed in XDG_CONFIG_HOME/lumeno/imgfile.txt")

    # A loaded machine may map the master a moment after the link answers.
    assert s.activate(MASTER), "no master window on the display; " + s.describe_windows()
    s.xdotool("key", "--clearmodifiers", "F1")
    # The help window is a text browser of its own, a top-level X window.
    shown = poll(lambda: s.xdotool("search", "--onlyvisible", "--name", "^Installed help$").stdout.split(), 20)
    assert shown, "no help window titled by the installed help file"
    stray = [n for n in os.listdir(os.path.join(prefix, "bin")) if n not in ("lumeno", "lumeno-page")]
    assert not stray, "the viewer wrote into its program folder: %r" % stray
    assert not os.path.exists(os.path.join(s.home, ".local/share/lumeno")), "settings went to XDG_DATA_HOME"


def scroll_bars(a11y, caption):
    """{'h': (value, maximum), 'v': (value, maximum)} of the view of the window captioned caption."""
    window = a11y.find(caption, ("frame", "internal frame"))
    assert window is not None, "no window %r" % caption
    bars = {}
    for role, _, acc in a11y.walk(window):
        if role != "scroll bar":
            continue
        x, y, w, h = a11y.extents(acc)
        if w <= 0 or h <= 0:
            continue  # a hidden bar (the magnifier's)
        value = acc.queryValue()
        bars.setdefault("h" if w > h else "v", (int(value.currentValue), int(value.maximumValue)))
    return bars


def case_wheel_and_drag(s):
    """The wheel scrolls, Shift + wheel sideways, the middle button drags the
    page, Ctrl + wheel zooms in about the pointer."""
    caption = "Wheel Page 1 of 4"
    s.start_viewer("%s,Wheel" % s.sample(FOUR_PAGES))
    import a11y
    from cases import intersect, view_area
    a11y.wait_until(lambda: caption in image_windows(a11y), 20, what="the window %r" % caption)
    start = a11y.wait_until(lambda: (lambda b: b if len(b) == 2 else None)(scroll_bars(a11y, caption)), 20,
                            what="both scroll bars of the view")
    assert start["h"][0] == 0 and start["v"][0] == 0, start
    view, mdi = view_area(a11y, caption)
    x, y, w, h = intersect(intersect(view, mdi), (0, 0) + s.screen_size())
    assert w > 150 and h > 150, "view rectangle %r" % ((x, y, w, h),)
    cx, cy = x + w // 2, y + h // 2
    s.xdotool("mousemove", "--sync", str(cx), str(cy))

    def moved(before, axis, more):
        return a11y.wait_until(lambda: (lambda b: b if b[axis][0] > before[axis][0] + more else None)(
            scroll_bars(a11y, caption)), 15, what="the %s scroll bar to move on from %r" % (axis, before))

    s.xdotool("click", "--repeat", "2", "5")          # wheel towards the user
    after_wheel = moved(start, "v", 0)
    assert after_wheel["h"][0] == 0, after_wheel
    s.xdotool("keydown", "shift", "click", "5", "keyup", "shift")
    after_shift = moved(after_wheel, "h", 0)
    assert after_shift["v"][0] == after_wheel["v"][0], (after_wheel, after_shift)

    # Drag the page up and to the left with the middle button: it shows
    # what lay to the right and below, by the distance dragged.
    s.xdotool("mousedown", "2")
    s.xdotool("mousemove", "--sync", str(cx - 40), str(cy - 60))
    s.xdotool("mousemove", "--sync", str(cx - 70), str(cy - 90))
    s.xdotool("mouseup", "2")
    after_drag = moved(after_shift, "v", 80)
    assert after_drag["h"][0] - after_shift["h"][0] == 70, (after_shift, after_drag)
    assert after_drag["v"][0] - after_shift["v"][0] == 90, (after_shift, after_drag)

    # Ctrl + wheel away from the user zooms in: the page, and so the scroll
    # range, grows by the zoom step.
    s.xdotool("mousemove", "--sync", str(cx), str(cy))
    s.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
    zoomed = a11y.wait_until(lambda: (lambda b: b if b["v"][1] > after_drag["v"][1] * 1.1 else None)(
        scroll_bars(a11y, caption)), 15, what="the page to grow from %r" % (after_drag,))
    assert zoomed["v"][1] < after_drag["v"][1] * 1.25 + h, "more than one zoom step: %r" % ((after_drag, zoomed),)


def outer_frame(s, title):
    """(x, y, width, height) of the top-level window titled title, with the
    frame its window manager drew around it; None while there is none."""
    found = [str(w) for w in s.visible_windows(title)]
    if not found:
        return None
    info = subprocess.run(["xwininfo", "-id", found[-1]], capture_output=True, text=True, timeout=10).stdout
    field = lambda name: int(re.search(r"%s:\s+(-?\d+)" % name, info).group(1))
    extents = subprocess.run(["xprop", "-id", found[-1], "_NET_FRAME_EXTENTS"],
                             capture_output=True, text=True, timeout=10).stdout
    numbers = re.findall(r"\d+", extents.split("=")[-1]) if "=" in extents else ["0"] * 4
    left, right, top, bottom = (int(n) for n in numbers)
    return (field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
            field("Width") + left + right, field("Height") + top + bottom)


def case_master_on_screen(s):
    """Without settings the master window, frame and title bar included, starts
    at the screen's top left corner, a little narrower and lower than the screen."""
    s.start_viewer()
    s.wait_for_link()
    sw, sh = s.screen_size()
    # The window manager may still be mapping or moving it when the link comes up.
    frame = poll(lambda: (lambda f: f if f and f[:2] == (0, 0) else None)(outer_frame(s, MASTER)), 20) \
        or outer_frame(s, MASTER)
    assert frame, "no master window on the display; " + s.describe_windows()
    x, y, w, h = frame
    assert (x, y) == (0, 0), "the master window's frame starts at %r, off its corner of the screen" % ((x, y),)
    # 720 twips of room at the right, 360 below.
    gap_right, gap_below = sw - w, sh - h
    assert gap_below > 0 and abs(gap_right - 2 * gap_below) <= 1, \
        "frame %dx%d on a %dx%d screen" % (w, h, sw, sh)


CASES = {
    "installed_tree": case_installed_tree,
    "wheel_and_drag": case_wheel_and_drag,
    "master_on_screen": case_master_on_screen,
}


def main():
    # End before CTest's 120 s time-out kills us.
    return run_case(CASES, "desktop_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
