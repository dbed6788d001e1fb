"""End-to-end cases of saving: Save As on the real viewer, driven as a user
would, with the written file read back afterwards.

    /usr/bin/python3 saving_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import shutil
import subprocess
import sys

from harness import poll, run_case
from cases import FOUR_PAGES, MASTER, intersect, note, view_area, wait_caption


def page_count(path):
    """Pages of a file as the headless page tool reads them, or None."""
    out = subprocess.run([os.environ["LUMENO_PAGE_BIN"], "info", path], capture_output=True, text=True, timeout=30)
    for line in out.stdout.splitlines():
        key, _, value = line.partition("=")
        if key.strip() == "pages":
            return int(value)
    return None


def open_save_as(s, a11y, caption):
    """Save As (Ctrl+S) from the window captioned caption; the dialog's accessible."""
    view, mdi = view_area(a11y, caption)
    x, y, w, h = intersect(view, mdi)
    assert w > 20 and h > 20, (view, mdi)
    if not s.activate(MASTER):
        note("could not activate the master window")
    s.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    s.xdotool("key", "--clearmodifiers", "ctrl+s")
    return a11y.wait_until(lambda: a11y.find("Save As", ("dialog", "frame")), 15, what="the Save As dialog")


def control(a11y, dialog, name, roles):
    found = [acc for r, n, acc in a11y.children_named(dialog, roles) if n == name]
    assert found, "no %r among %r" % (name, [n for _, n, _ in a11y.children_named(dialog, roles)])
    return found[0]


def type_name(a11y, dialog, path):
    box = control(a11y, dialog, "File name", ("text", "entry"))
    box.queryEditableText().setTextContents(path)
    a11y.wait_until(lambda: box.queryText().getText(0, -1) == path, 10, what="the name box to hold " + path)


def box_texts(a11y, box):
    return [n for _, n, _ in a11y.children_named(box, ("label", "text", "push button"))]


def question_box(a11y):
    """The message box (titled "Save As" like the dialog) asking about a changed window, or None."""
    for _, name, acc in a11y.nodes(("dialog", "alert", "frame")):
        if name == "Save As" and any("has changed since" in t for t in box_texts(a11y, acc)):
            return acc
    return None


def start_on_page_two(s, a11y):
    scan = os.path.join(s.tmp, "scan.tif")
    shutil.copy(s.sample(FOUR_PAGES), scan)
    s.start_viewer("%s page=2,Scan" % scan)
    s.wait_for_link()
    wait_caption(a11y, "Scan Page 2 of 4")
    return scan


def case_all_pages(s):
    """"All pages" ticked: OK writes every page of the shown file, not only the page shown."""
    import a11y
    start_on_page_two(s, a11y)
    dialog = open_save_as(s, a11y, "Scan Page 2 of 4")
    check = control(a11y, dialog, "All pages", ("check box",))
    assert not check.getState().contains(a11y.pyatspi.STATE_CHECKED), "All pages is ticked at first"

    one = os.path.join(s.tmp, "one.tif")
    type_name(a11y, dialog, one)
    a11y.press(control(a11y, dialog, "OK", ("push button",)))
    wait_caption(a11y, one)
    assert page_count(one) == 1, "unticked, OK wrote %r pages" % page_count(one)

    dialog = open_save_as(s, a11y, one)
    every = os.path.join(s.tmp, "every.tif")
    type_name(a11y, dialog, every)
    check = control(a11y, dialog, "All pages", ("check box",))
    a11y.press(check)
    a11y.wait_until(lambda: check.getState().contains(a11y.pyatspi.STATE_CHECKED), 10, what="All pages ticked")
    a11y.press(control(a11y, dialog, "OK", ("push button",)))
    wait_caption(a11y, every)
    counted = poll(lambda: page_count(every), 10)
    assert counted == 4, "ticked, OK wrote %r pages of 4" % counted


def case_changed_under_dialog(s):
    """A link command loads another file while Save As is open: OK asks, naming both, and No writes nothing."""
    import a11y
    scan = start_on_page_two(s, a11y)
    dialog = open_save_as(s, a11y, "Scan Page 2 of 4")
    target = os.path.join(s.tmp, "saved.tif")
    type_name(a11y, dialog, target)

    picture = s.sample("picture.png")
    assert s.poke("%s,Picture" % picture).returncode == 0
    wait_caption(a11y, "Picture")
    a11y.press(control(a11y, dialog, "OK", ("push button",)))
    box = a11y.wait_until(lambda: question_box(a11y), 15, what="the question about the changed window")
    texts = box_texts(a11y, box)
    question = [t for t in texts if "has changed since" in t]
    assert question and "page 2 of 4 in " + scan in question[0] and "Write " + picture + " to " + target in \
        question[0], texts
    no = [acc for r, n, acc in a11y.children_named(box, ("push button",)) if n in ("No", "&No")]
    assert no, texts
    a11y.press(no[0])
    a11y.wait_until(lambda: question_box(a11y) is None, 10, what="the question to close")
    assert not os.path.exists(target), "No still wrote " + target
    assert a11y.find("Save As", ("dialog", "frame")) is not None, "the dialog closed after No"


CASES = {
    "all_pages": case_all_pages,
    "changed_under_dialog": case_changed_under_dialog,
}


def main():
    return run_case(CASES, "saving_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
