"""End-to-end case of finding words in an encrypted PDF file: once the
password is typed, the scanned page is recognised and the drawn page gives
its own text, as for the plain file, and no text of it is left in the cache.

    /usr/bin/python3 encrypted_find_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
With LUMENO_E2E_SHOTS set to a folder, each case leaves screenshots there.
"""

import os
import sys

from harness import run_case
from newcomer_view_cases import shot
from password_cases import PASSWORD, locked_letter, type_into_box


def case_find_encrypted_letter(s):
    """The locked letter opened with its password: Ctrl+Shift+F finds a word
    of the drawn page (page 1) and one of the scan (page 2)."""
    import a11y
    from cases import image_windows, wait_caption
    locked = locked_letter(s)
    # The suite runs without recognition; this case is about it.
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"
    s.start_viewer()
    s.wait_for_link()
    out = s.poke("%s,Letter" % locked)
    assert out.returncode == 0, "the poke failed: " + out.stderr
    type_into_box(s, a11y, PASSWORD)
    wait_caption(a11y, "Letter Page 1 of 2")

    def status():
        labels = a11y.names(("label",))
        return next((n for n in labels if " of " in n and n[0].isdigit()), None)

    def typed():
        """What the text fields hold: the find bar's query among them."""
        out = []
        for _, _, acc in a11y.nodes(("text", "entry")):
            try:
                text = acc.queryText()
                out.append(text.getText(0, text.characterCount))
            except Exception:
                continue  # gone while we looked
        return out

    # Each word is looked for from the page it is on: the count is over the
    # whole file, so "1 of 1" says both pages have their text.
    for word, page in (("colleagues", 1), ("kilobytes", 2)):
        caption = "Letter Page %d of 2" % page
        if page > 1:
            out = s.poke("%s page=%d,Letter" % (locked, page))
            assert out.returncode == 0, "the poke failed: " + out.stderr
            wait_caption(a11y, caption)
        # The image windows are children of the master window, which takes the keys.
        assert s.activate("Carvel Lumeno v5.2 "), "no window to type into"
        s.xdotool("key", "--clearmodifiers", "ctrl+shift+f")
        a11y.wait_until(lambda: a11y.find("Close the find bar", ("push button",)), 10, what="the find bar")
        s.xdotool("key", "ctrl+a")
        s.xdotool("type", "--delay", "50", word)
        a11y.wait_until(lambda: word in typed() and status() == "1 of 1" and caption in image_windows(a11y), 60,
                        what='the find bar to say "1 of 1" for %r in %r (it says %r of %r; windows %r)'
                        % (word, caption, status(), typed(), image_windows(a11y)))
        shot("find-encrypted-" + word)
        s.xdotool("key", "Escape")

    cache = os.path.join(s.home, "cache")
    left = os.listdir(cache) if os.path.isdir(cache) else []
    assert not left, "text of the encrypted file in the cache on disk: %r" % left
    assert PASSWORD not in s.viewer_log(), "the password went to the viewer's output"


CASES = {
    "find_encrypted_letter": case_find_encrypted_letter,
}


def main():
    # End before CTest's 120 s time-out kills us.
    return run_case(CASES, "encrypted_find_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
