"""End-to-end cases of encrypted PDF files: the viewer asks for the password.

    /usr/bin/python3 password_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import os
import subprocess
import sys

from harness import run_case
from cases import wait_caption

PASSWORD = "s3cret-e2e"


def locked_letter(s):
    """The sample letter (a drawn page, then a scan), encrypted, in the session's folder."""
    path = os.path.join(s.tmp, "locked.pdf")
    out = subprocess.run(["qpdf", "--encrypt", PASSWORD, "owner-e2e", "256", "--", s.sample("letter.pdf"), path],
                         capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, "qpdf failed: " + out.stderr
    return path


def password_box(a11y):
    return a11y.find("Password", ("dialog",))


def type_into_box(s, a11y, text):
    a11y.wait_until(lambda: password_box(a11y), 20, what="the password box")
    assert s.activate("Password"), "the password box is not a window of its own"
    s.xdotool("type", "--delay", "20", text)
    s.xdotool("key", "Return")


def case_link_password(s):
    """A link command naming an encrypted PDF file asks for the password in a
    masked box: a wrong one asks again, the right one shows the file."""
    locked = locked_letter(s)
    s.start_viewer()
    s.wait_for_link()
    import a11y
    out = s.poke("%s,Letter" % locked)
    assert out.returncode == 0, "the poke failed: " + out.stderr

    type_into_box(s, a11y, "wrong")
    # Asked again, saying the password was wrong.
    a11y.wait_until(lambda: any("try 2 of 3" in n for n in a11y.names(("label",))), 20,
                    what="the second try of the password box")
    # What is typed is masked: assistive technology sees a password field.
    roles = [r for r, _, _ in a11y.walk(password_box(a11y))]
    assert "password text" in roles, "no masked field in the password box: %r" % roles
    type_into_box(s, a11y, PASSWORD)
    wait_caption(a11y, "Letter Page 1 of 2")
    assert PASSWORD not in s.viewer_log(), "the password went to the viewer's output"


CASES = {
    "link_password": case_link_password,
}


def main():
    # End before CTest's 60 s time-out kills us.
    return run_case(CASES, "password_cases.py", 50)


if __name__ == "__main__":
    sys.exit(main())
