"""End-to-end cases of what a newcomer meets first: the first view of a
user's first start, the zoom keys of other viewers, and the wheel that
turns pages.

    /usr/bin/python3 newcomer_view_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
With LUMENO_E2E_SHOTS set to a folder, each case leaves screenshots there.
"""

import os
import subprocess
import sys

from harness import run_case

MASTER = "Carvel Lumeno v5.2 "
FOUR_PAGES = "text-g4-300dpi.tif"


def shot(name):
    folder = os.environ.get("LUMENO_E2E_SHOTS")
    if folder:
        subprocess.run(["import", "-silent", "-window", "root", os.path.join(folder, name + ".png")],
                       capture_output=True, timeout=20)


def open_window(s, a11y, command, caption):
    s.start_viewer(command)
    from desktop_cases import image_windows
    a11y.wait_until(lambda: caption in image_windows(a11y), 20, what="the window %r" % caption)


def bars(a11y, caption):
    from desktop_cases import scroll_bars
    return scroll_bars(a11y, caption)


def view_rect(s, a11y, caption):
    from cases import intersect, view_area
    view, mdi = view_area(a11y, caption)
    return intersect(intersect(view, mdi), (0, 0) + s.screen_size())


def case_first_view_fitted(s):
    """An installed viewer's first start, without settings of its own: the
    shipped settings are copied, and the page shows whole, fitted into a
    window 60 % of the screen wide."""
    from desktop_cases import install
    from cases import looks_like_text
    import a11y
    prefix = install(s)
    config = os.path.join(s.tmp, "config")
    os.environ.pop("LUMENO_HOME", None)
    os.environ["XDG_CONFIG_HOME"] = config
    os.environ["HOME"] = s.home
    s.binary = os.path.join(prefix, "bin", "lumeno")
    caption = "First Page 1 of 4"
    open_window(s, a11y, "%s,First" % s.sample(FOUR_PAGES), caption)

    ini = os.path.join(config, "lumeno", "lumeno.ini")
    assert os.path.isfile(ini), "no settings file was made in %s" % os.path.dirname(ini)
    text = open(ini, encoding="latin-1").read()
    assert "Options=fit" in text and "Width=60" in text, "the settings file holds:\n" + text

    # Fitted: the view has no scroll range either way.
    a11y.wait_until(lambda: all(maximum == 0 for _, maximum in bars(a11y, caption).values()), 10,
                    what="the page to fit its window, without scroll range")
    fitted = bars(a11y, caption)
    window = a11y.find(caption, ("frame", "internal frame"))
    x, y, w, h = a11y.extents(window)
    sw, sh = s.screen_size()
    assert abs(w - 0.6 * sw) < 40, "window %dx%d on a %dx%d screen, scroll bars %r" % (w, h, sw, sh, fitted)
    seen = a11y.wait_until(lambda: (lambda r: r if r[0] else None)(looks_like_text(s, view_rect(s, a11y, caption))),
                           10, what="a page of text in the view")
    shot("first-view")
    print("first view: window %dx%d at %d,%d; %s" % (w, h, x, y, seen[1]))


def case_zoom_keys(s):
    """Ctrl+plus enlarges the page, Ctrl+0 shows it at 100 % again, and on a
    page fitted with Ctrl+F, Ctrl+plus leaves fitting at the size shown."""
    import a11y
    caption = "Keys Page 1 of 4"
    open_window(s, a11y, "%s,Keys" % s.sample(FOUR_PAGES), caption)
    start = a11y.wait_until(lambda: (lambda b: b if len(b) == 2 else None)(bars(a11y, caption)), 10,
                            what="both scroll bars of the view at 100 %")
    rect = view_rect(s, a11y, caption)
    before = s.grey_pixels(*rect)[2]

    def key(name):
        assert s.activate(MASTER) or s.activate(caption), "no window to type into"
        s.xdotool("key", "--clearmodifiers", name)

    def grown(than, factor):
        return a11y.wait_until(lambda: (lambda b: b if b.get("v", (0, 0))[1] > than * factor else None)(
            bars(a11y, caption)), 10, what="the scroll range to grow past %d x %.2f" % (than, factor))

    key("ctrl+plus")
    zoomed = grown(start["v"][1], 1.1)
    assert zoomed["v"][1] < start["v"][1] * 1.25 + rect[3], "more than one step: %r -> %r" % (start, zoomed)
    assert s.grey_pixels(*rect)[2] != before, "Ctrl+plus left the picture as it was"
    shot("ctrl-plus")

    key("ctrl+0")
    a11y.wait_until(lambda: bars(a11y, caption).get("v", (0, 0))[1] == start["v"][1], 10,
                    what="the scroll range of 100 %% again (%d)" % start["v"][1])

    key("ctrl+f")
    a11y.wait_until(lambda: all(m == 0 for _, m in bars(a11y, caption).values()), 10,
                    what="the page fitted, without scroll range")
    fitted = s.grey_pixels(*rect)[2]
    key("ctrl+plus")
    # A page fitted into a narrow window grows past its width first.
    left_fit = a11y.wait_until(lambda: (lambda b: b if any(m > 0 for _, m in b.values()) else None)(
        bars(a11y, caption)), 10, what="Ctrl+plus on the fitted page to give it a scroll range")
    assert all(m < start[axis][1] for axis, (_, m) in left_fit.items()), \
        "from the fitted size, not from 100 %%: %r, at 100 %% %r" % (left_fit, start)
    assert s.grey_pixels(*rect)[2] != fitted, "Ctrl+plus left the fitted picture as it was"


def case_wheel_turns_page(s):
    """Wheel notches scroll down page 1; the one past its bottom shows page 2
    from its top; one notch back up shows page 1 from its bottom."""
    import a11y
    from desktop_cases import image_windows
    first, second = "Wheel Page 1 of 4", "Wheel Page 2 of 4"
    open_window(s, a11y, "%s,Wheel" % s.sample(FOUR_PAGES), first)
    a11y.wait_until(lambda: "v" in bars(a11y, first), 10, what="the vertical scroll bar of page 1")
    x, y, w, h = view_rect(s, a11y, first)
    s.xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2))

    def state():
        captions = image_windows(a11y)
        caption = first if first in captions else second if second in captions else None
        return caption, (bars(a11y, caption).get("v") if caption else None)

    seen = state()
    for notch in range(80):
        s.xdotool("click", "5")
        now = a11y.wait_until(lambda: (lambda st: st if st != seen and st[1] else None)(state()), 10,
                              what="notch %d to scroll or turn the page from %r" % (notch + 1, seen))
        # A turn shows the next page from its top: the caption may follow a
        # moment after the scroll position.
        if now[0] == second or now[1][0] < seen[1][0]:
            break
        seen = now
    else:
        raise AssertionError("80 notches stayed on page 1: %r" % (seen,))
    assert seen[1][0] == seen[1][1], "page 1 turned before its bottom: %r" % (seen,)
    turned = a11y.wait_until(lambda: (lambda st: st if st[0] == second and st[1] else None)(state()), 10,
                             what="page 2 shown after %r" % (now,))
    assert turned[1][0] == 0, "page 2 is not shown from its top: %r" % (turned,)
    shot("wheel-page-2")

    s.xdotool("click", "4")
    back = a11y.wait_until(lambda: (lambda st: st if st[0] == first and st[1] else None)(state()), 10,
                           what="one notch up to show page 1 again")
    assert back[1][0] == back[1][1] > 0, "page 1 is not shown from its bottom: %r" % (back,)


CASES = {
    "first_view_fitted": case_first_view_fitted,
    "zoom_keys": case_zoom_keys,
    "wheel_turns_page": case_wheel_turns_page,
}


def main():
    # End before CTest's 120 s time-out kills us.
    return run_case(CASES, "newcomer_view_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
