"""End-to-end case of finding words on a scanned page: the page's text is
recognised in the background, Ctrl+Shift+F opens the find bar, the typed
word is counted and its hits are tinted on the page.

    /usr/bin/python3 find_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
With LUMENO_E2E_SHOTS set to a folder, each case leaves screenshots there.
"""

import os
import subprocess
import sys

from harness import run_case
from newcomer_view_cases import shot


def scan_of_lines(path, lines):
    """A small bilevel 300-dpi fax page (G4) with the lines in a plain font:
    a few lines, so that recognising it costs a fraction of a second."""
    argv = ["convert", "-size", "1400x%d" % (90 * len(lines) + 70), "xc:white", "-font", "DejaVu-Sans",
            "-pointsize", "44", "-fill", "black"]
    for i, line in enumerate(lines):
        argv += ["-annotate", "+60+%d" % (100 + 90 * i), line]
    argv += ["-monochrome", "-units", "PixelsPerInch", "-density", "300", "-compress", "Group4", path]
    made = subprocess.run(argv, capture_output=True, text=True, timeout=60)
    assert made.returncode == 0 and os.path.isfile(path), "convert failed: " + made.stderr


def tinted_pixels(x, y, w, h):
    """Pixels of a screen rectangle that are neither grey nor bluish: the
    yellow and orange of the marks, on a black and white page."""
    out = subprocess.run(["import", "-silent", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                          "+repage", "-depth", "8", "rgb:-"], capture_output=True, timeout=20)
    assert out.returncode == 0, "screenshot failed: " + out.stderr.decode(errors="replace")
    data = out.stdout
    return sum(1 for i in range(0, len(data) - 2, 3) if data[i] - data[i + 2] > 60)


def case_find_word(s):
    """Ctrl+Shift+F, a word typed: the bar says "1 of 2" once the page is
    recognised, Enter goes on to "2 of 2", and the page shows the tint."""
    import a11y
    from cases import image_windows, intersect, view_area
    scan = os.path.join(s.tmp, "invoice.tif")
    scan_of_lines(scan, ["Please pay the invoice", "by Friday, 17 March.", "The invoice number is 4711."])
    # The suite runs without recognition; this case is about it.
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"
    caption = "Reminder"
    s.start_viewer("%s,%s" % (scan, caption))
    a11y.wait_until(lambda: caption in image_windows(a11y), 20, what="the window %r" % caption)
    view, mdi = view_area(a11y, caption)
    rect = intersect(intersect(view, mdi), (0, 0) + s.screen_size())
    before = tinted_pixels(*rect)

    assert s.activate(caption) or s.activate("Carvel Lumeno v5.2 "), "no window to type into"
    s.xdotool("key", "--clearmodifiers", "ctrl+shift+f")
    a11y.wait_until(lambda: a11y.find("Close the find bar", ("push button",)), 10, what="the find bar")
    s.xdotool("type", "--delay", "50", "invoice")

    def status():
        labels = a11y.names(("label",))
        return next((n for n in labels if " of " in n and n[0].isdigit()), None)
    seen = a11y.wait_until(lambda: status() == "1 of 2" and status(), 60,
                           what='the find bar to say "1 of 2" (it says %r)' % status())
    marked = a11y.wait_until(lambda: (lambda n: n if n > before + 200 else None)(tinted_pixels(*rect)), 10,
                             what="the hits tinted on the page (%d tinted pixels before)" % before)
    shot("find-word")
    s.xdotool("key", "Return")
    a11y.wait_until(lambda: status() == "2 of 2", 10, what='Enter to step to "2 of 2" (it says %r)' % status())
    print("find: %s, %d tinted pixels (%d before)" % (seen, marked, before))


CASES = {
    "find_word": case_find_word,
}


def main():
    # End before CTest's 120 s time-out kills us.
    return run_case(CASES, "find_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
