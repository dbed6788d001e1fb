"""End-to-end cases of Find over the command link, called with gdbus as a
database would: the viewer shows the file, recognises its pages in the
background and answers the hit count and pages once every page has text.

    /usr/bin/python3 find_link_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import ast
import os
import subprocess
import sys

from find_cases import scan_of_lines
from harness import LINK_IFACE, LINK_PATH, SERVICE, gvariant_string, run_case


def find(path, terms, timeout_ms, wait_s=90):
    """The gdbus call; gdbus itself waits up to wait_s for the answer."""
    return subprocess.run(["gdbus", "call", "--session", "--timeout", str(wait_s), "--dest", SERVICE,
                           "--object-path", LINK_PATH, "--method", LINK_IFACE + ".Find",
                           gvariant_string(path), gvariant_string(terms), str(timeout_ms)],
                          capture_output=True, text=True, timeout=wait_s + 10)


def two_page_scan(s, name, first, second):
    pages = []
    for i, lines in enumerate((first, second)):
        page = os.path.join(s.tmp, "%s-%d.tif" % (name, i))
        scan_of_lines(page, lines)
        pages.append(page)
    both = os.path.join(s.tmp, name + ".tif")
    made = subprocess.run(["tiffcp", *pages, both], capture_output=True, text=True, timeout=30)
    assert made.returncode == 0, "tiffcp failed: " + made.stderr
    return both


def case_find_link_hits(s):
    """A file shown over another: Find answers (2, [2]) once both pages are
    recognised, and the window turns to page 2 with the find bar's count."""
    import a11y
    from cases import image_windows
    scan = two_page_scan(s, "reminder", ["Delivery note for March", "Twelve boxes of paper."],
                         ["Please pay the invoice", "by Friday, 17 March.", "The invoice number is 4711."])
    # The suite runs without recognition; this case is about it.
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"
    s.start_viewer(s.sample("fax-204x98.tif"))
    s.wait_for_link()

    out = find(scan, "invoice", 60000)
    assert out.returncode == 0, "Find failed: %s" % out.stderr.strip()
    answer = ast.literal_eval(out.stdout.strip())
    assert answer == (2, [2]), "Find answered %r, not (2, [2])" % (answer,)
    a11y.wait_until(lambda: any(scan in t and "Page 2 of 2" in t for t in image_windows(a11y)), 20,
                    what="the window to show page 2 of %s (windows: %r)" % (scan, image_windows(a11y)))
    a11y.wait_until(lambda: "1 of 2" in a11y.names(("label",)), 20,
                    what='the find bar to say "1 of 2" (labels: %r)' % a11y.names(("label",)))

    # Once every page has text, a time limit of 0 is enough.
    out = find(scan, "March", 0)
    assert out.returncode == 0, "Find with ready texts failed: %s" % out.stderr.strip()
    assert ast.literal_eval(out.stdout.strip()) == (2, [1, 2]), "Find March answered %r" % out.stdout
    print("find over the link: %s" % answer.__repr__())


def case_find_link_errors(s):
    """Empty terms, a file that cannot be read and a time limit too short
    for recognition: each a D-Bus error that says why."""
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"
    scan = two_page_scan(s, "slow", ["A first page of words"], ["A second page of words"])
    s.start_viewer()
    s.wait_for_link()
    cases = [
        (scan, "   ", 1000, "org.freedesktop.DBus.Error.InvalidArgs", "no terms to find"),
        (os.path.join(s.tmp, "missing.tif"), "words", 1000, "org.lumeno.Link.Error.CannotRead",
         "No such file or directory"),
        (scan, "words", 1, "org.lumeno.Link.Error.Timeout", "pages was not ready within 1 ms"),
    ]
    for path, terms, timeout_ms, error, says in cases:
        out = find(path, terms, timeout_ms)
        assert out.returncode != 0, "Find(%r, %r) answered %r" % (path, terms, out.stdout)
        assert error in out.stderr and says in out.stderr, \
            "Find(%r, %r): expected %s saying %r, got %r" % (path, terms, error, says, out.stderr.strip())


CASES = {
    "find_link_hits": case_find_link_hits,
    "find_link_errors": case_find_link_errors,
}


def main():
    # End before CTest's 120 s time-out kills us.
    return run_case(CASES, "find_link_cases.py", 100)


if __name__ == "__main__":
    sys.exit(main())
