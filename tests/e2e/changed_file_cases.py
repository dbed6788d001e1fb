"""End-to-end cases of a shown file that changes on disk: the real viewer
reads it again at the next page step, and says what it cannot show.

    /usr/bin/python3 changed_file_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import shutil
import sys

from harness import run_case
from cases import FOUR_PAGES, MASTER, THREE_PAGES, image_windows, intersect, note, view_area, wait_caption


def alert_with(a11y, words):
    """The program's message box ("Lumeno") whose text holds words, or None."""
    for _, name, acc in a11y.nodes(("dialog", "alert", "frame")):
        if name == "Lumeno":
            texts = [n for _, n, _ in a11y.children_named(acc, ("label", "text"))]
            if any(words in t for t in texts):
                return acc
    return None


def answer_ok(a11y, box):
    ok = [acc for r, n, acc in a11y.children_named(box, ("push button",)) if n in ("OK", "&OK")]
    assert ok, [n for _, n, _ in a11y.children_named(box, ("push button",))]
    a11y.press(ok[0])


def case_overwritten_and_removed(s):
    """A shown file overwritten in place, then removed: the next page step shows the new file, then says why not."""
    import a11y
    doc = os.path.join(s.tmp, "doc.dcx")
    shutil.copy(s.sample(THREE_PAGES), doc)
    s.start_viewer("%s,Ledger" % doc)
    s.wait_for_link()
    wait_caption(a11y, "Ledger Page 1 of 3")

    # Overwritten in place (the same inode) by a four-page TIFF.
    with open(s.sample(FOUR_PAGES), "rb") as src, open(doc, "r+b") as dst:
        data = src.read()
        dst.truncate(0)
        dst.write(data)

    view, mdi = view_area(a11y, "Ledger Page 1 of 3")
    x, y, w, h = intersect(view, mdi)
    assert w > 20 and h > 20, (view, mdi)
    if not s.activate(MASTER):
        note("could not activate the master window")

    def next_page():
        s.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        s.xdotool("key", "--clearmodifiers", "ctrl+n")  # Next Page

    next_page()
    wait_caption(a11y, "Ledger Page 2 of 4")
    assert alert_with(a11y, "has changed") is None, "a box about a file that could be read again"

    os.remove(doc)
    next_page()
    box = a11y.wait_until(lambda: alert_with(a11y, doc + " has changed since it was opened and cannot be shown again"),
                          15, what="the box saying the file cannot be shown")
    texts = [n for _, n, _ in a11y.children_named(box, ("label", "text"))]
    assert any("No such file or directory" in t for t in texts), texts
    answer_ok(a11y, box)
    a11y.wait_until(lambda: alert_with(a11y, "has changed") is None, 10, what="the box to close")
    a11y.wait_until(lambda: image_windows(a11y) == ["Ledger"], 15, what="the one window captioned 'Ledger'")
    assert s.viewer.poll() is None, "the viewer ended"


CASES = {
    "overwritten_and_removed": case_overwritten_and_removed,
}


def main():
    return run_case(CASES, "changed_file_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
