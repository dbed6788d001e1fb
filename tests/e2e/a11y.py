"""What assistive technology sees of the running viewer, read over AT-SPI.

Import this only after AT_SPI_BUS_ADDRESS points at the test's own
accessibility bus (harness.Session does that), since libatspi picks its bus
once, when it is first used.

Run as a script it prints the windows, captions and labels of the
application once, which helps when a test fails:
    /usr/bin/python3 a11y.py [application-name]
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

# Roles whose names a test reads: the master window and the MDI children
# (Qt reports both as frames), message boxes and their texts.
WINDOW_ROLES = ("frame", "internal frame", "dialog", "alert", "file chooser")
TEXT_ROLES = WINDOW_ROLES + ("label", "push button")

# Menus hold hundreds of items that no test reads; walking them costs a
# D-Bus round trip per item.
_SKIP_ROLES = ("menu bar", "menu", "popup menu", "tool bar")


def application(name="lumeno"):
    """The accessible of the running application called name, or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                # Names change under us (captions); read them fresh each time.
                app.set_cache_mask(Atspi.Cache.NONE)
                return app
        except Exception:
            continue  # an application that just went away
    return None


def walk(root, depth=12):
    """Yields (role name, accessible name, accessible) below root."""
    if root is None or depth < 0:
        return
    try:
        role = root.getRoleName()
        name = root.name or ""
        count = root.childCount
    except Exception:
        return  # the object went away while we looked
    yield role, name, root
    if role in _SKIP_ROLES:
        return
    for i in range(count):
        try:
            child = root.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth - 1)


def nodes(roles=TEXT_ROLES, app_name="lumeno"):
    """(role, name, accessible) of every object of the application whose role is one of roles."""
    app = application(app_name)
    if app is None:
        return []
    return [(r, n, a) for r, n, a in walk(app) if r in roles]


def names(roles=TEXT_ROLES, app_name="lumeno"):
    return [n for _, n, _ in nodes(roles, app_name)]


def window_names(app_name="lumeno"):
    """Captions of the master window, its MDI children and any dialog."""
    return names(WINDOW_ROLES, app_name)


def find(name, roles=TEXT_ROLES, app_name="lumeno"):
    """The first accessible with exactly this name and one of roles, or None."""
    for _, n, acc in nodes(roles, app_name):
        if n == name:
            return acc
    return None


def children_named(root, roles):
    return [(r, n, a) for r, n, a in walk(root) if r in roles]


def extents(acc):
    """(x, y, width, height) of acc on the screen."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def press(acc):
    """Runs the first action (click) of acc, as a screen reader's user would."""
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "Press", "Click"):
            return action.doAction(i)
    return action.doAction(0)


def wait_until(probe, timeout=15.0, interval=0.1, what="condition"):
    """Polls probe() until it returns something true, and returns that.

    On time-out raises AssertionError naming what was awaited and what the
    accessibility tree last showed, so a failing test says what it saw.
    """
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception as err:  # the tree changes while we read it
            value = None
            last_error = err
        else:
            last_error = None
        if value:
            return value
        if time.monotonic() >= deadline:
            try:
                seen = window_names()
            except Exception as err:
                seen = "unreadable (%s)" % err
            extra = " (last error: %s)" % last_error if last_error else ""
            raise AssertionError("timed out after %.0f s waiting for %s; windows seen: %r%s"
                                 % (timeout, what, seen, extra))
        time.sleep(interval)


if __name__ == "__main__":
    for role, name, _ in nodes(app_name=sys.argv[1] if len(sys.argv) > 1 else "lumeno"):
        print("%-14s %r" % (role, name))
