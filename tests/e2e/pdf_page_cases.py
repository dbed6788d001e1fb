"""End-to-end case of Save As of the shown page alone to PDF on the real
viewer: the written file is searchable, with the page's text as lumeno-page
text prints it.

    /usr/bin/python3 pdf_page_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import shutil
import subprocess
import sys

from harness import poll, run_case
from cases import wait_caption
from saving_cases import control, open_save_as, type_name


def words(data):
    return data.decode(errors="replace").split()


def pdf_words(path):
    """The words pdftotext reads from path, or None while it cannot."""
    if not os.path.exists(path):
        return None
    out = subprocess.run(["pdftotext", path, "-"], capture_output=True, timeout=60)
    return words(out.stdout) if out.returncode == 0 else None


def case_shown_page_pdf(s):
    """All pages unticked, OK writes page 1 of a PDF that carries its text
    as a one-page PDF with those words and no others: no page lost its text,
    none got a second layer."""
    import a11y
    letter = os.path.join(s.tmp, "letter.pdf")
    shutil.copy(s.sample("letter.pdf"), letter)
    s.start_viewer("%s,Letter" % letter)
    s.wait_for_link()
    wait_caption(a11y, "Letter Page 1 of 2")

    out = subprocess.run([os.environ["LUMENO_PAGE_BIN"], "text", letter, "--page", "1"], capture_output=True,
                         timeout=60)
    assert out.returncode == 0, "lumeno-page text failed: " + out.stderr.decode(errors="replace")
    expected = words(out.stdout)
    assert expected, "page 1 of the sample carries no text"

    dialog = open_save_as(s, a11y, "Letter Page 1 of 2")
    check = control(a11y, dialog, "All pages", ("check box",))
    assert not check.getState().contains(a11y.pyatspi.STATE_CHECKED), "All pages is ticked at first"
    target = os.path.join(s.tmp, "page.pdf")
    type_name(a11y, dialog, target)
    a11y.press(control(a11y, dialog, "OK", ("push button",)))
    wait_caption(a11y, target)

    got = poll(lambda: pdf_words(target), 30)
    assert got == expected, "pdftotext of the saved page gave %r, not %r" % (got, expected)
    check = subprocess.run(["qpdf", "--check", target], capture_output=True, text=True, timeout=60)
    assert check.returncode == 0, "qpdf --check: " + check.stdout + check.stderr
    print("saved page 1 with its %d words" % len(got))


CASES = {
    "shown_page_pdf": case_shown_page_pdf,
}


def main():
    return run_case(CASES, "pdf_page_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
