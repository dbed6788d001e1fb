"""End-to-end cases of paint on a multi-page file: the Paint menu works on
the page shown, and turning the page asks about the paint first.

    /usr/bin/python3 redaction_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import shutil
import sys

from harness import run_case
from cases import FOUR_PAGES, MASTER, intersect, message_box, note, view_area, wait_caption


def question(a11y):
    """The box asking about unsaved paint, with its texts, or None."""
    box = message_box(a11y, "Lumeno")
    if box is None:
        return None
    texts = [n for _, n, _ in a11y.children_named(box, ("label", "text", "push button"))]
    return (box, texts) if any("has paint that has not been saved" in t for t in texts) else None


def answer(a11y, box, names):
    buttons = [acc for r, n, acc in a11y.children_named(box, ("push button",)) if n in names]
    assert buttons, "no %r in the question" % (names,)
    a11y.press(buttons[0])
    a11y.wait_until(lambda: question(a11y) is None, 10, what="the question to close")


def case_paint_on_page_two(s):
    """Black-fill on page 2 of 4, then Page Down with the mode off: asked; Cancel stays on the page, No turns it."""
    import a11y
    scan = os.path.join(s.tmp, "scan.tif")
    shutil.copy(s.sample(FOUR_PAGES), scan)
    s.start_viewer("%s page=2,Scan" % scan)
    s.wait_for_link()
    wait_caption(a11y, "Scan Page 2 of 4")
    view, mdi = view_area(a11y, "Scan Page 2 of 4")
    x, y, w, h = intersect(view, mdi)
    assert w > 60 and h > 60, (view, mdi)
    if not s.activate(MASTER):
        note("could not activate the master window")
    s.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    s.xdotool("key", "--clearmodifiers", "shift+F7")  # Black-fill
    s.xdotool("mousemove", str(x + 10), str(y + 10), "mousedown", "1")
    s.xdotool("mousemove", str(x + w // 3), str(y + h // 3))
    s.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "mouseup", "1")
    # While a paint mode is armed the page keys do nothing: it goes off first.
    s.xdotool("key", "--clearmodifiers", "shift+F7")

    s.xdotool("key", "--clearmodifiers", "Next")  # Page Down
    box, texts = a11y.wait_until(lambda: question(a11y), 15, what="the question about the paint on page 2")
    assert any(t in ("Cancel", "&Cancel") for t in texts), texts
    answer(a11y, box, ("Cancel", "&Cancel"))
    wait_caption(a11y, "Scan Page 2 of 4")

    s.xdotool("key", "--clearmodifiers", "Next")
    box, texts = a11y.wait_until(lambda: question(a11y), 15, what="the question asked again")
    answer(a11y, box, ("No", "&No"))
    wait_caption(a11y, "Scan Page 3 of 4")


CASES = {
    "paint_on_page_two": case_paint_on_page_two,
}


def main():
    return run_case(CASES, "redaction_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
