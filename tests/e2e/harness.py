"""One end-to-end session: the real viewer on the test display, with its own
session bus, accessibility bus and settings folder, and a window manager.

Everything a Session starts it ends again in close(), by process id.
"""

import ast
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
SERVICE = "org.lumeno.lumeno"
LINK_PATH = "/Linkform"
LINK_IFACE = "org.lumeno.Link"


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def gvariant_string(text):
    """text as a GVariant string literal, so gdbus never reads it as a number or tuple."""
    escaped = (text.replace("\\", "\\\\").replace("'", "\\'")
               .replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t"))
    return "'" + escaped + "'"


def poll(probe, timeout, interval=0.05):
    """probe()'s first true result within timeout seconds, else None."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


class Session:
    def __init__(self):
        display = os.environ.get("LUMENO_E2E_DISPLAY", "")
        if not display:
            skip("LUMENO_E2E_DISPLAY is not set (scripts/test starts a display)")
        self.binary = os.environ.get("LUMENO_BIN", "")
        if not os.access(self.binary, os.X_OK):
            raise AssertionError("LUMENO_BIN does not name the viewer: %r" % self.binary)
        self.samples = os.environ["LUMENO_SAMPLES"]
        self.tmp = tempfile.mkdtemp(prefix="lumeno-e2e-")
        self.home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        self._own_window_manager = False
        self._procs = []      # (label, Popen) in start order
        self._pids = []       # daemons activated on our buses, found by id
        self.viewer = None
        self._viewer_log = os.path.join(self.tmp, "lumeno.log")

        env = os.environ
        env["DISPLAY"] = display
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["LUMENO_HOME"] = self.home
        # The accessibility bus launcher puts its socket under the runtime
        # folder; a private one keeps parallel sessions apart.
        env["XDG_RUNTIME_DIR"] = runtime
        env.pop("AT_SPI_BUS_ADDRESS", None)
        try:
            self._start_bus()
            self._start_window_manager()
            self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise

    # -- set-up -----------------------------------------------------------

    def _spawn(self, label, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        kw.setdefault("env", os.environ)
        proc = subprocess.Popen(argv, **kw)
        self._procs.append((label, proc))
        return proc

    def _start_bus(self):
        bus = self._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise AssertionError("dbus-daemon gave no address")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def _window_manager_running(self):
        out = subprocess.run(["xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"],
                             capture_output=True, text=True).stdout
        if "window id #" not in out:
            return False
        # A manager that died hard leaves the property behind on a gone window.
        wid = out.split("#")[-1].strip().split(",")[0]
        return subprocess.run(["xprop", "-id", wid, "_NET_WM_NAME"],
                              capture_output=True).returncode == 0

    def _start_window_manager(self):
        if self._window_manager_running():
            return
        # The manager of the case before may still be letting go of the
        # display: then openbox ends at once, and is started again.
        log = os.path.join(self.tmp, "openbox.log")
        deadline = time.monotonic() + 20
        while True:
            wm = self._spawn("openbox", ["openbox", "--sm-disable"], stderr=open(log, "wb"))
            if poll(lambda: wm.poll() is not None or self._window_manager_running(), 10) and wm.poll() is None:
                self._own_window_manager = True
                return
            if wm.poll() is None or time.monotonic() > deadline:
                with open(log, "rb") as f:
                    said = f.read().decode(errors="replace").strip()
                raise AssertionError("openbox did not take the display (exit %s): %s" % (wm.poll(), said))
            time.sleep(0.2)

    def _bus_pid(self, name, address=None):
        argv = ["gdbus", "call", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name]
        argv[2:2] = ["--address", address] if address else ["--session"]
        out = subprocess.run(argv, capture_output=True, text=True, timeout=10).stdout
        try:
            return int(out.strip("()\n ,").split()[-1])
        except (ValueError, IndexError):
            return None

    def _start_accessibility_bus(self):
        out = self.gdbus("call", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                         "--method", "org.a11y.Bus.GetAddress")
        if out.returncode != 0:
            raise AssertionError("no accessibility bus: " + out.stderr)
        address = ast.literal_eval(out.stdout.strip())[0]
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        pid = self._bus_pid("org.a11y.Bus")
        if pid:
            self._pids.append(("at-spi-bus-launcher", pid))

    # -- the viewer -------------------------------------------------------

    def sample(self, name):
        return os.path.join(self.samples, name)

    def start_viewer(self, *args):
        # Qt finds the accessibility bus through org.a11y.Bus on the session
        # bus; given AT_SPI_BUS_ADDRESS instead, Qt 6.4 did not register here.
        env = dict(os.environ)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        self.viewer = self._spawn("lumeno", [self.binary, *args], env=env,
                                  stdout=open(self._viewer_log, "wb"), stderr=subprocess.STDOUT)
        return self.viewer

    def wait_for_link(self, timeout=30):
        """Waits until the viewer answers on its command link."""
        def ready():
            if self.viewer.poll() is not None:
                raise AssertionError("the viewer ended (exit %s) before its link came up" % self.viewer.returncode)
            return self.request("Linkbox").returncode == 0
        if not poll(ready, timeout, 0.1):
            raise AssertionError("%s did not appear on the session bus" % SERVICE)
        # The registry daemon is up once an application has registered.
        if not any(label == "at-spi2-registryd" for label, _ in self._pids):
            pid = self._bus_pid("org.a11y.atspi.Registry", os.environ["AT_SPI_BUS_ADDRESS"])
            if pid:
                self._pids.append(("at-spi2-registryd", pid))

    def gdbus(self, *args):
        return subprocess.run(["gdbus", args[0], "--session", *args[1:]],
                              capture_output=True, text=True, timeout=15)

    def poke(self, text, item="Linkbox"):
        return self.gdbus("call", "--dest", SERVICE, "--object-path", LINK_PATH,
                          "--method", LINK_IFACE + ".Poke", item, gvariant_string(text))

    def request(self, item="Linkbox"):
        return self.gdbus("call", "--dest", SERVICE, "--object-path", LINK_PATH,
                          "--method", LINK_IFACE + ".Request", item)

    def request_text(self, item="Linkbox"):
        out = self.request(item)
        if out.returncode != 0:
            raise AssertionError("Request %s failed: %s" % (item, out.stderr.strip()))
        return ast.literal_eval(out.stdout.strip())[0]

    def viewer_log(self):
        try:
            with open(self._viewer_log, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    # -- the X display ----------------------------------------------------

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=15)

    def active_window(self):
        """The id of the window the window manager calls active, or None."""
        out = self.xdotool("getactivewindow")
        try:
            return int(out.stdout.split()[-1])
        except (ValueError, IndexError):
            return None

    def visible_windows(self, title):
        """Ids of the mapped windows titled exactly title, oldest first."""
        regex = "^" + "".join("\\" + c if not c.isalnum() and c != " " else c for c in title) + "$"
        return [int(i) for i in self.xdotool("search", "--onlyvisible", "--name", regex).stdout.split()]

    def activate(self, title, timeout=20):
        """Waits up to timeout seconds for a mapped top-level window titled
        exactly title and makes it the active one; True once it is.

        A window the accessibility tree already shows may not be mapped
        yet, and the window manager takes its time to hand over the focus,
        so this waits for both and asks again now and then.
        """
        asked = {}

        def active():
            ids = self.visible_windows(title)
            if not ids:
                return False
            if self.active_window() in ids:
                return True
            now = time.monotonic()
            if ids[-1] != asked.get("id") or now - asked.get("at", 0) > 2:
                self.xdotool("windowactivate", str(ids[-1]))
                asked.update(id=ids[-1], at=now)
            return False
        return bool(poll(active, timeout, 0.1))

    def describe_windows(self):
        """The top-level windows the window manager keeps, and the active one,
        for a failure message."""
        out = subprocess.run(["xprop", "-root", "-notype", "_NET_CLIENT_LIST"],
                             capture_output=True, text=True, timeout=10).stdout
        ids = [w.strip() for w in out.split("#")[-1].split(",")] if "#" in out else []
        titles = []
        for wid in ids:
            name = self.xdotool("getwindowname", str(int(wid, 16))).stdout.strip()
            titles.append(name)
        active = self.active_window()
        active_name = self.xdotool("getwindowname", str(active)).stdout.strip() if active else None
        return "windows on the display: %r, active: %r" % (titles, active_name)

    def grey_pixels(self, x, y, w, h):
        """Grey levels (0 black .. 255 white) of a screen rectangle, row by row."""
        shot = subprocess.run(["import", "-silent", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                               "+repage", "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                              capture_output=True, timeout=20)
        if shot.returncode != 0:
            raise AssertionError("screenshot failed: " + shot.stderr.decode(errors="replace"))
        data = shot.stdout
        # P5 header: magic, width, height, maxval, then one byte per pixel.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        pos += 1
        width, height = int(fields[1]), int(fields[2])
        return width, height, data[pos:pos + width * height]

    def screen_size(self):
        out = self.xdotool("getdisplaygeometry").stdout.split()
        return int(out[0]), int(out[1])

    def put_on_clipboard(self, text):
        """Owns the clipboard with text until close(); returns once it can be read back."""
        clip = self._spawn("xclip", ["xclip", "-selection", "clipboard", "-quiet", "-i"],
                           stdin=subprocess.PIPE)
        clip.stdin.write(text.encode())
        clip.stdin.close()

        def readable():
            out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=5)
            return out.returncode == 0 and out.stdout.decode() == text
        if not poll(readable, 10):
            raise AssertionError("xclip did not take the clipboard")

    # -- tear-down --------------------------------------------------------

    def close(self):
        for label, proc in reversed(self._procs):
            if proc.poll() is None:
                proc.terminate()
        for label, proc in reversed(self._procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        # The next case starts its own window manager once this one has let go.
        if self._own_window_manager:
            poll(lambda: not self._window_manager_running(), 5)
            self._own_window_manager = False
        # The accessibility daemons end with their bus; make sure of it.
        for label, pid in self._pids:
            if not poll(lambda: not _alive(pid), 3):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self._procs.clear()
        self._pids.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None and self.viewer is not None:
            log = self.viewer_log().strip()
            if log:
                print("--- viewer output ---\n" + log)
        self.close()
        return False


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie child of ours counts as gone.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def run_case(cases, script, seconds):
    """Runs the case named on the command line in a fresh Session: 0 passes,
    1 fails, 2 for a bad command line. A case still running after `seconds`,
    or a SIGTERM, ends through the session's clean-up, so no viewer, bus or
    window manager is left behind."""
    import traceback
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        print("usage: %s {%s}" % (script, "|".join(cases)), file=sys.stderr)
        return 2
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

    def out_of_time(signum, frame):
        raise AssertionError("the case ran out of time")

    def terminated(signum, frame):
        raise SystemExit(1)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, terminated)
    signal.alarm(seconds)
    try:
        with Session() as session:
            cases[sys.argv[1]](session)
    except AssertionError:
        traceback.print_exc()
        return 1
    return 0
