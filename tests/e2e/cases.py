"""End-to-end cases: the real viewer driven from outside, as a database
program and a user would drive it.

    /usr/bin/python3 cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import shutil
import sys
import time

from harness import poll, run_case

MASTER = "Carvel Lumeno v5.2 "
FOUR_PAGES = "text-g4-300dpi.tif"
ONE_PAGE = "fax-204x98.tif"
THREE_PAGES = "document.dcx"


def note(text):
    """An observation worth reporting that does not fail the case."""
    print("NOTE: " + text)


def image_windows(a11y):
    """Captions of the MDI children (every frame but the master window)."""
    return [n for r, n, _ in a11y.nodes(("frame", "internal frame")) if n != MASTER]


def wait_caption(a11y, caption, timeout=20):
    return a11y.wait_until(lambda: caption in image_windows(a11y), timeout,
                           what="an image window captioned %r" % caption)


def view_area(a11y, caption):
    """Screen rectangle where the page of the window captioned caption is shown.

    The window's largest pane inside its frame is the view; it is cut to the
    MDI area and the screen, since the window may reach beyond both.
    """
    window = a11y.find(caption, ("frame", "internal frame"))
    master = a11y.find(MASTER, ("frame",))
    assert window is not None and master is not None
    panes = [acc for r, _, acc in a11y.walk(window) if r in ("filler", "panel", "viewport", "scroll pane")]
    best = max((a11y.extents(p) for p in panes), key=lambda e: e[2] * e[3])
    mdi = [a11y.extents(acc) for r, _, acc in a11y.walk(master, 2) if r == "layered pane"]
    return best, (mdi[0] if mdi else a11y.extents(master))


def intersect(a, b):
    x, y = max(a[0], b[0]), max(a[1], b[1])
    r, btm = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return x, y, max(0, r - x), max(0, btm - y)


def looks_like_text(session, rect):
    """Whether the rectangle shows dark marks on a light ground (a printed page), and what it shows."""
    w, h, pixels = session.grey_pixels(*rect)
    if not pixels:
        return False, "empty screenshot"
    dark = sum(1 for p in pixels if p < 96)
    light = sum(1 for p in pixels if p > 200)
    share_dark, share_light = dark / len(pixels), light / len(pixels)
    seen = "%dx%d: %.2f%% dark, %.2f%% light" % (w, h, 100 * share_dark, 100 * share_light)
    return 0.002 < share_dark < 0.5 and share_light > 0.3, seen


# -- cases -----------------------------------------------------------------

def case_command_line(s):
    """The command line opens its file at the given page under the given title, and it is drawn."""
    path = s.sample(FOUR_PAGES)
    s.start_viewer("%s page=3,Invoice 17" % path)
    import a11y
    wait_caption(a11y, "Invoice 17 Page 3 of 4")

    shown = {}

    def drawn():
        view, mdi = view_area(a11y, "Invoice 17 Page 3 of 4")
        screen = (0, 0) + s.screen_size()
        rect = intersect(intersect(view, mdi), screen)
        if rect[2] < 20 or rect[3] < 20:
            shown["seen"] = "view rectangle %r is too small" % (rect,)
            return False
        ok, shown["seen"] = looks_like_text(s, rect)
        return ok
    try:
        a11y.wait_until(drawn, 15, 0.3, "the page drawn in the window")
    except AssertionError as err:
        raise AssertionError("%s; last screenshot %s" % (err, shown.get("seen")))

    # Page Down on the image window turns to the next page.
    if not s.activate(MASTER):
        note("could not activate the master window for the key test; " + s.describe_windows())
    s.xdotool("key", "--clearmodifiers", "Next")
    try:
        wait_caption(a11y, "Invoice 17 Page 4 of 4", timeout=15)
    except AssertionError:
        note("Page Down did not turn the page; captions: %r" % image_windows(a11y))


def case_link_commands(s):
    """Commands poked over D-Bus: file command, emptied box, multi-line text, cmd=new, wrong item."""
    s.start_viewer("%s,First" % s.sample(ONE_PAGE))
    s.wait_for_link()
    import a11y
    wait_caption(a11y, "First")

    # The file goes into the window that is there: its caption changes.
    dcx = s.sample(THREE_PAGES)
    out = s.poke("%s,Ledger 5" % dcx)
    assert out.returncode == 0, out.stderr
    a11y.wait_until(lambda: image_windows(a11y) == ["Ledger 5 Page 1 of 3"], 20,
                    what="the one image window captioned 'Ledger 5 Page 1 of 3'")
    # The box is emptied once the command has run.
    assert poll(lambda: s.request_text() == "", 10), "Linkbox still holds %r" % s.request_text()

    assert s.poke("cmd=new").returncode == 0
    a11y.wait_until(lambda: "New" in image_windows(a11y) and "Ledger 5 Page 1 of 3" in image_windows(a11y),
                    15, what="a window captioned 'New' beside 'Ledger 5 Page 1 of 3'")

    # A multi-line text opens its first line; a one-page file gets no page text.
    fax = s.sample(ONE_PAGE)
    text = "%s,Fax 9\r\n%s page=2,Second line" % (fax, s.sample(FOUR_PAGES))
    assert s.poke(text).returncode == 0
    wait_caption(a11y, "Fax 9")
    captions = image_windows(a11y)
    assert not any(c.startswith("Second line") for c in captions), captions
    assert poll(lambda: s.request_text() == "", 10), "Linkbox still holds %r" % s.request_text()

    # Only the item Linkbox exists.
    wrong = s.poke("%s,Never" % dcx, item="Nosuchbox")
    assert wrong.returncode != 0, "a poke to a wrong item succeeded: %r" % wrong.stdout
    assert "Error" in wrong.stderr, wrong.stderr
    # Pokes run in turn: once a later one shows, a wrongly accepted one would have.
    assert s.poke("cmd=new").returncode == 0
    a11y.wait_until(lambda: len(image_windows(a11y)) == 3 and "New" in image_windows(a11y), 20,
                    what="a third window, captioned 'New'")
    assert not any(c.startswith("Never") for c in image_windows(a11y)), image_windows(a11y)


def message_box(a11y, title):
    return a11y.find(title, ("dialog", "alert", "frame"))


def box_texts(a11y, title, shown, what):
    """The box titled title once its texts satisfy shown(texts): (box, texts)."""
    def ready():
        box = message_box(a11y, title)
        if box is None:
            return None
        texts = [n for _, n, _ in a11y.children_named(box, ("label", "text", "push button"))]
        seen["texts"] = texts
        return (box, texts) if shown(texts) else None
    seen = {}
    try:
        return a11y.wait_until(ready, 20, what=what)
    except AssertionError as err:
        raise AssertionError("%s; the box's texts: %r" % (err, seen.get("texts")))


def answer_box(s, a11y, title, key):
    """Brings the box titled title to the front, types key and waits for the box to close."""
    assert s.activate(title), "no window titled %r on the display; %s" % (title, s.describe_windows())
    s.xdotool("key", key)
    a11y.wait_until(lambda: message_box(a11y, title) is None, 20, what="the box %r to close after %s" % (title, key))


def case_missing_file(s):
    """A missing file asks "Insert Disk": Retry loads it once it exists, Cancel gives up."""
    s.start_viewer()
    s.wait_for_link()
    import a11y

    late = os.path.join(s.tmp, "late arrival.tif")
    assert s.poke("%s page=2,Arrived" % late).returncode == 0
    box, texts = box_texts(a11y, "Insert Disk", lambda t: late + " file not found" in t, "the 'Insert Disk' box")
    assert "Retry" in texts and "Cancel" in texts, texts

    # The disk is in now: Retry loads the file.
    shutil.copy(s.sample(FOUR_PAGES), late)
    retry = [acc for r, n, acc in a11y.children_named(box, ("push button",)) if n == "Retry"][0]
    a11y.press(retry)
    wait_caption(a11y, "Arrived Page 2 of 4")
    a11y.wait_until(lambda: message_box(a11y, "Insert Disk") is None, 20, what="the 'Insert Disk' box to close")

    # Cancel (Escape) closes the box and leaves the window as it was.
    gone = os.path.join(s.tmp, "gone.tif")
    assert s.poke("%s,Gone" % gone).returncode == 0
    box_texts(a11y, "Insert Disk", lambda t: gone + " file not found" in t, "the box for %s" % gone)
    answer_box(s, a11y, "Insert Disk", "Escape")
    captions = image_windows(a11y)
    assert "Arrived Page 2 of 4" in captions and not any(c.startswith("Gone") for c in captions), captions
    assert s.viewer.poll() is None, "the viewer ended"


def case_clipboard_handoff(s):
    """A "#F#" file command left on the clipboard is shown at start-up."""
    s.put_on_clipboard("#F#%s page=4,Claim 12" % s.sample(FOUR_PAGES))
    s.start_viewer()
    import a11y
    wait_caption(a11y, "Claim 12 Page 4 of 4")


def _files(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def case_close_command(s):
    """cmd=close ends the program at once, writing nothing."""
    s.start_viewer("%s,Open beforehand" % s.sample(ONE_PAGE))
    s.wait_for_link()
    import a11y
    wait_caption(a11y, "Open beforehand")
    before = _files(s.home)
    assert s.poke("CMD=Close").returncode == 0
    start = time.monotonic()
    try:
        code = s.viewer.wait(timeout=20)
    except Exception:
        raise AssertionError("the viewer still runs 20 s after cmd=close")
    print("viewer ended %.2f s after cmd=close with exit code %s" % (time.monotonic() - start, code))
    assert _files(s.home) == before, "cmd=close changed the files in LUMENO_HOME"

    # Given on the command line, it ends the program as well, though it
    # arrives before the program waits for events.
    s.start_viewer("cmd=close")
    try:
        code = s.viewer.wait(timeout=20)
    except Exception:
        raise AssertionError("the viewer started with the command line cmd=close still runs after 20 s")
    assert code == 0, "exit code %s" % code
    assert _files(s.home) == before, "cmd=close on the command line changed the files in LUMENO_HOME"


def case_damaged_file(s):
    """A file that is there but cannot be shown says why, with OK only, and changes nothing."""
    s.start_viewer("%s,Before" % s.sample(ONE_PAGE))
    s.wait_for_link()
    import a11y
    wait_caption(a11y, "Before")

    damaged = os.path.join(s.tmp, "letter.tif")
    with open(damaged, "w") as f:
        f.write("Dear Sir, this is no picture.")
    assert s.poke("%s,Damaged" % damaged).returncode == 0
    box, texts = box_texts(a11y, "Lumeno", lambda t: any(x.startswith("cannot open " + damaged + ": ") for x in t),
                           "the box about %s" % damaged)
    assert "OK" in texts and "Retry" not in texts, texts
    assert message_box(a11y, "Insert Disk") is None
    answer_box(s, a11y, "Lumeno", "Return")
    assert image_windows(a11y) == ["Before"], image_windows(a11y)


def case_unsaved_paint(s):
    """Paint on the page and a file over the link: asked Yes or No first; No lets the paint go."""
    s.start_viewer("%s,Painted" % s.sample(ONE_PAGE))
    s.wait_for_link()
    import a11y
    wait_caption(a11y, "Painted")
    view, mdi = view_area(a11y, "Painted")
    x, y, w, h = intersect(view, mdi)
    assert w > 60 and h > 60, (view, mdi)
    assert s.activate(MASTER), "could not activate the master window; " + s.describe_windows()
    s.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    s.xdotool("key", "--clearmodifiers", "shift+F7")  # Black-fill
    s.xdotool("mousemove", str(x + 10), str(y + 10), "mousedown", "1")
    s.xdotool("mousemove", str(x + w // 3), str(y + h // 3))
    s.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "mouseup", "1")
    # The dragged rectangle turns black once the viewer has taken the drag.
    cx, cy = x + (10 + w // 2) // 2, y + (10 + h // 2) // 2
    seen = {}

    def painted():
        _, _, pixels = s.grey_pixels(cx - 4, cy - 4, 8, 8)
        seen["grey"] = sorted(pixels)
        return pixels and max(pixels) < 96
    if not poll(painted, 20, 0.2):
        raise AssertionError("the dragged rectangle did not turn black; its grey levels: %r" % seen.get("grey"))

    assert s.poke("%s,Next one" % s.sample(THREE_PAGES)).returncode == 0
    box, texts = box_texts(a11y, "Lumeno", lambda t: any("has paint that has not been saved" in x for x in t),
                           "the question about the paint")
    assert "&Yes" in texts or "Yes" in texts, texts
    assert not any(t in ("Cancel", "&Cancel") for t in texts), texts  # the database has asked already
    no = [acc for r, n, acc in a11y.children_named(box, ("push button",)) if n in ("No", "&No")][0]
    a11y.press(no)
    wait_caption(a11y, "Next one Page 1 of 3")


CASES = {
    "command_line": case_command_line,
    "link_commands": case_link_commands,
    "missing_file": case_missing_file,
    "clipboard_handoff": case_clipboard_handoff,
    "close_command": case_close_command,
    "damaged_file": case_damaged_file,
    "unsaved_paint": case_unsaved_paint,
}


def main():
    # End before CTest's 60 s time-out kills us.
    return run_case(CASES, "cases.py", 50)


if __name__ == "__main__":
    sys.exit(main())
