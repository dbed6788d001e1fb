#!/usr/bin/env python3
"""Reads every #include "folder/..." line under SRC and reports those that
reach a folder the including folder may not use. Exit 1 on any."""
import pathlib
import re
import sys

SUBSYSTEMS = ("markup", "output", "navigation", "integration", "help", "search")
BELOW_VIEWER = {"viewer", "shell", "document", "platform", "text", "imaging"}
ALLOWED = {
    "imaging": set(),
    "text": {"imaging"},
    "document": {"text", "imaging"},
    "platform": {"imaging"},
    "shell": {"document", "platform", "text", "imaging"},
    "viewer": {"shell", "document", "platform", "text", "imaging"},
    **{s: set(BELOW_VIEWER) for s in SUBSYSTEMS},
    "tools": {"document", "text", "imaging"},
    "app": {"viewer", "shell", "document", "platform", "text", "imaging", *SUBSYSTEMS},
}
# The engine draws text with QPainter but never touches widgets; nor does
# the model.
WIDGETS = re.compile(r"<(QtWidgets/|QWidget|QApplication|QDialog|QMessageBox)")
FORBIDDEN_SYSTEM = {
    "imaging": WIDGETS,
    "document": WIDGETS,
    # The text of pages needs Qt Core at most.
    "text": re.compile(r"<(QtWidgets/|QtGui/|QWidget|QApplication|QDialog|QMessageBox|QImage|QPainter|QGuiApplication)"),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
SYSTEM = re.compile(r"^\s*#\s*include\s+(<[^>]+>)")


def check(src: pathlib.Path):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        allowed = ALLOWED.get(folder)
        if allowed is None:
            faults.append(f"{path.relative_to(src)}: folder '{folder}' has no place in the layer table")
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if m and m.group(1) != folder and m.group(1) not in allowed:
                faults.append(f"{path.relative_to(src)}:{n}: {folder}/ may not include {m.group(1)}/")
            s = SYSTEM.match(line)
            rule = FORBIDDEN_SYSTEM.get(folder)
            if s and rule and rule.search(s.group(1)):
                faults.append(f"{path.relative_to(src)}:{n}: {folder}/ may not include {s.group(1)}")
    return faults


if __name__ == "__main__":
    faults = check(pathlib.Path(sys.argv[1]))
    for f in faults:
        print(f)
    print(f"layers: {len(faults)} upward include(s)" if faults else "layers: every include points downwards")
    sys.exit(1 if faults else 0)
