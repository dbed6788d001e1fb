"""End-to-end case of File > Save Text As on the real viewer: the entry
chosen from the menu, a name typed into the dialog, All pages ticked, and
the written file read back beside what lumeno-page text prints.

    /usr/bin/python3 save_text_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import shutil
import subprocess
import sys

from harness import poll, run_case
from cases import MASTER, note, wait_caption
from saving_cases import control


def page_text(path):
    """What lumeno-page text prints for every page of path."""
    out = subprocess.run([os.environ["LUMENO_PAGE_BIN"], "text", path], capture_output=True, timeout=60)
    assert out.returncode == 0, "lumeno-page text failed: " + out.stderr.decode(errors="replace")
    return out.stdout


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def case_all_pages_text(s):
    """The menu entry opens "Save Text As" proposing the file's name beside
    it; with All pages ticked, Save writes the text of both pages of a PDF,
    the first its own text, the second recognised meanwhile, as lumeno-page
    text prints them."""
    import a11y
    letter = os.path.join(s.tmp, "letter.pdf")
    shutil.copy(s.sample("letter.pdf"), letter)
    # Its second page is a scan without text: the save waits for it to be
    # recognised (the rest of the suite runs without recognition).
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"
    s.start_viewer("%s,Letter" % letter)
    s.wait_for_link()
    wait_caption(a11y, "Letter Page 1 of 2")
    if not s.activate(MASTER):
        note("could not activate the master window")
    # File, then its entry's letter, Save &Text As; the letter is lost when
    # it comes before the menu is up, so the keys are sent again.
    dialog = None
    for _ in range(3):
        s.xdotool("key", "--clearmodifiers", "alt+f")
        s.xdotool("key", "--clearmodifiers", "t")
        dialog = poll(lambda: a11y.find("Save Text As", ("dialog", "frame")), 10)
        if dialog:
            break
        s.xdotool("key", "Escape")
    dialog = dialog or a11y.wait_until(lambda: a11y.find("Save Text As", ("dialog", "frame")), 5,
                                       what="the Save Text As dialog after File > Save Text As")

    names = [acc for r, n, acc in a11y.children_named(dialog, ("text", "entry"))
             if acc.queryText().getText(0, -1) == "letter.txt"]
    assert names, "no name box proposing letter.txt among %r" % [
        acc.queryText().getText(0, -1) for r, n, acc in a11y.children_named(dialog, ("text", "entry"))]
    target = os.path.join(s.tmp, "words.txt")
    names[0].queryEditableText().setTextContents(target)
    a11y.wait_until(lambda: names[0].queryText().getText(0, -1) == target, 10, what="the name box to hold " + target)
    check = control(a11y, dialog, "All pages", ("check box",))
    a11y.press(check)
    a11y.wait_until(lambda: check.getState().contains(a11y.pyatspi.STATE_CHECKED), 10, what="All pages ticked")
    a11y.press(control(a11y, dialog, "Save", ("push button",)))

    expected = page_text(letter)
    assert expected.count(b"\f") == 1, "lumeno-page text gave %r" % expected
    written = poll(lambda: read(target) == expected and read(target), 60)
    assert written, "the file holds %r, not %r" % (read(target), expected)
    print("saved %d bytes of text of 2 pages" % len(written))


CASES = {
    "all_pages_text": case_all_pages_text,
}


def main():
    return run_case(CASES, "save_text_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
