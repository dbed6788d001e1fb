"""End-to-end cases of Find over the command link given what a careless or
hostile caller sends: huge or odd terms, paths that are no files, extreme
time limits, and a thousand calls in a row, after which the viewer answers
as before and holds no more memory than it did.

    /usr/bin/python3 hostile_find_cases.py CASE

Exit code 0 passes, 77 skips (no test display), anything else fails.
"""

import ast
import os
import subprocess
import sys

from find_link_cases import two_page_scan
from harness import LINK_IFACE, LINK_PATH, SERVICE, gvariant_string, poll, run_case


def find(path, terms, timeout_ms, wait_s=60):
    """The gdbus call, its limit typed (gdbus would take a bare -1 for an option)."""
    return subprocess.run(["gdbus", "call", "--session", "--timeout", str(wait_s), "--dest", SERVICE,
                           "--object-path", LINK_PATH, "--method", LINK_IFACE + ".Find",
                           gvariant_string(path), gvariant_string(terms), "int32 %d" % timeout_ms],
                          capture_output=True, text=True, timeout=wait_s + 10)


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for process %d" % pid)


def assert_alive(s):
    assert s.viewer.poll() is None, "the viewer ended (exit %s); log:\n%s" % (s.viewer.returncode, s.viewer_log())
    out = s.request("Linkbox")
    assert out.returncode == 0, "the viewer no longer answers on its link: %s" % out.stderr.strip()


def case_find_hostile_inputs(s):
    """Each odd call gets an answer or a D-Bus error that says why, at once;
    none hangs the viewer or ends it."""
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"
    letter = two_page_scan(s, "odd", ["Delivery note for March"], ["Please pay the invoice"])
    fifo = os.path.join(s.tmp, "pipe.tif")
    os.mkfifo(fifo)
    s.start_viewer()
    s.wait_for_link()
    # Once its pages are recognised, a limit of 0 is met.
    first = find(letter, "the", 60000)
    assert first.returncode == 0, "Find on the scan failed: %s" % first.stderr.strip()
    count, pages = ast.literal_eval(first.stdout.strip())
    assert count > 0 and pages, "Find on the scan found nothing: %r" % first.stdout
    answered = "(%d, %r)" % (count, pages)
    cases = [
        # (path, terms, limit, what the answer must hold: a D-Bus error name and words, or the answer)
        (s.tmp, "words", 1000, "org.lumeno.Link.Error.CannotRead", "it is a directory"),
        (fifo, "words", 1000, "org.lumeno.Link.Error.CannotRead", "FIFO"),
        ("/dev/zero", "words", 1000, "org.lumeno.Link.Error.CannotRead", "character device"),
        (letter, "the", -1, "org.freedesktop.DBus.Error.InvalidArgs", "below 0"),
        (letter, "the", -2147483648, "org.freedesktop.DBus.Error.InvalidArgs", "below 0"),
        (letter, "the", 0, None, answered),
        (letter, "the", 2147483647, None, answered),
        (letter, "x" * 100000, 5000, None, "(0, @ai [])"),
        (letter, "\x01\x7f\u200b\U0001F600 \ufffd", 5000, None, "(0, @ai [])"),
        (letter, "the " * 20000, 5000, None, ""),
    ]
    for path, terms, limit, error, says in cases:
        label = "Find(%r, %d characters, %d)" % (path[:60], len(terms), limit)
        out = find(path, terms, limit, wait_s=60)
        if error:
            assert out.returncode != 0, "%s answered %r" % (label, out.stdout)
            assert error in out.stderr and says in out.stderr, \
                "%s: expected %s saying %r, got %r" % (label, error, says, out.stderr.strip()[:400])
        else:
            assert out.returncode == 0, "%s failed: %s" % (label, out.stderr.strip()[:400])
            assert says in out.stdout, "%s answered %r, not %s" % (label, out.stdout.strip()[:400], says)
        assert_alive(s)
    print("hostile Find inputs: every call answered, the viewer stayed")


def case_find_hostile_many_calls(s):
    """A thousand Find calls in a row, first while the pages are recognised,
    then on their texts: every call is answered and the viewer's resident
    memory stays flat."""
    os.environ["LUMENO_TEXT_RECOGNITION"] = "1"
    scan = two_page_scan(s, "many", ["Delivery note for March", "Twelve boxes of paper."],
                         ["Please pay the invoice", "by Friday, 17 March."])
    s.start_viewer()
    s.wait_for_link()
    outcomes = {}

    def call(limit):
        out = find(scan, "invoice", limit, wait_s=60)
        key = out.stdout.strip() if out.returncode == 0 else out.stderr.strip().split(":")[0]
        outcomes[key] = outcomes.get(key, 0) + 1
        assert out.returncode == 0 or "org.lumeno.Link.Error.Timeout" in out.stderr, \
            "Find failed otherwise than by its limit: %s" % out.stderr.strip()
        return out.returncode == 0

    # While the pages are recognised, short limits run out.
    for _ in range(50):
        call(1)
    assert poll(lambda: call(2000), 90, 0.2), "Find never answered once the pages were recognised: %r" % outcomes
    for _ in range(150):
        call(0)
    before = resident_kb(s.viewer.pid)
    for i in range(800):
        call(0 if i % 2 else 5)
    after = resident_kb(s.viewer.pid)
    assert_alive(s)
    grew = after - before
    print("resident memory over 800 calls: %d kB -> %d kB (%+d kB); answers %r" % (before, after, grew, outcomes))
    assert grew < 16 * 1024, "the viewer's resident memory grew by %d kB over 800 Find calls" % grew


CASES = {
    "find_hostile_inputs": case_find_hostile_inputs,
    "find_hostile_many_calls": case_find_hostile_many_calls,
}


def main():
    return run_case(CASES, "hostile_find_cases.py", 280)


if __name__ == "__main__":
    sys.exit(main())
