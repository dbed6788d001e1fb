"""End-to-end case of a screen reader reading a scanned page: once the page
is recognised in the background, the view offers its text over AT-SPI, by
line and by word, with each letter's place on the screen, and says so with
a text-changed event.

    /usr/bin/python3 a11y_text_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import sys

from find_cases import scan_of_lines
from harness import run_case


def case_a11y_text_read(s):
    """The view, a document named "Page", reads "Please pay the invoice"
    line by line and word by word; its first letter lies inside it on the
    screen, and the text's arrival was announced."""
    import a11y
    from a11y import Atspi, pyatspi
    from cases import image_windows
    from gi.repository import GLib

    scan = os.path.join(s.tmp, "letter.tif")
    scan_of_lines(scan, ["Please pay the invoice", "by Friday, 17 March."])
    # The suite runs without recognition; this case is about its text.
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"

    # Listening before the viewer starts, so that its first text is heard.
    inserted = []
    listener = Atspi.EventListener.new(lambda event: inserted.append(event.any_data))
    listener.register("object:text-changed:insert")

    def heard():
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        return [t for t in inserted if isinstance(t, str) and "invoice" in t.lower()]

    caption = "Letter"
    s.start_viewer("%s,%s" % (scan, caption))
    a11y.wait_until(lambda: caption in image_windows(a11y), 20, what="the window %r" % caption)

    def document():
        window = a11y.find(caption, ("frame", "internal frame"))
        return next((acc for r, n, acc in a11y.walk(window) if r == "document frame" and n == "Page"), None)
    page = a11y.wait_until(document, 10, what='the view as a document named "Page"')

    def text():
        return page.queryText().getText(0, -1)
    seen = {}

    def recognised():
        seen["text"] = text()
        return "invoice" in seen["text"].lower() and seen["text"]
    got = a11y.wait_until(recognised, 60, what="the page's text over AT-SPI (it reads %r, described %r)"
                          % (seen.get("text"), page.description))
    assert got.startswith("Please pay the invoice\n"), got
    assert page.description.startswith("Page 1 of 1, "), page.description

    t = page.queryText()
    line, start, end = t.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_LINE_START)
    # The line with its line end (two where the engine makes a new block).
    assert (line.rstrip("\n"), start) == ("Please pay the invoice", 0), (line, start, end)
    word = t.getTextAtOffset(2, pyatspi.TEXT_BOUNDARY_WORD_START)
    assert word[0] == "Please", word
    after = t.getTextAfterOffset(2, pyatspi.TEXT_BOUNDARY_WORD_START)
    assert after[0] == "pay", after

    # "P" on the screen: inside the view, and the view's letter at its centre.
    view = a11y.extents(page)
    x, y, w, h = t.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
    assert w > 0 and h > 0, (x, y, w, h)
    assert view[0] <= x and x + w <= view[0] + view[2] and view[1] <= y and y + h <= view[1] + view[3], \
        ("the letter at %r lies outside the view at %r" % ((x, y, w, h), view))
    at = t.getOffsetAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS)
    assert at == 0, at

    told = a11y.wait_until(heard, 10, what="a text-changed event with the page's text (heard %r)" % inserted)
    listener.deregister("object:text-changed:insert")
    print("read %d characters; announced %d time(s)" % (len(got), len(told)))


CASES = {
    "a11y_text_read": case_a11y_text_read,
}


def main():
    # End before CTest's 120 s time-out kills us.
    return run_case(CASES, "a11y_text_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
