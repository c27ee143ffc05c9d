"""Drives the built program and the fixture Workspace server for end-to-end tests.

run.sh has already set up the namespace (hosts file, trusted test CA), Xvfb and
a private session bus; this module starts and watches the processes.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402
from PIL import Image  # noqa: E402
from Xlib import X, display, protocol  # noqa: E402

WORK = os.environ["VELMORA_E2E_WORK"]
ARTIFACTS = os.environ["VELMORA_E2E_ARTIFACTS"]
BIN = os.environ["VELMORA_BIN"]
HOST = os.environ["VELMORA_WORKSPACE_HOST"]
APP_ID = os.environ["VELMORA_APP_ID"]
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
PYTHON = "/usr/bin/python3"


def wait_for(condition, timeout=20.0, interval=0.1, message="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)


class WorkspaceServer:
    """The fixture Workspace on 127.0.0.1:443, with a request log."""

    # The server program; a subclass may run a variant of the fixture.
    SCRIPT = os.path.join(FIXTURES, "workspace_server.py")

    def __init__(self, root):
        self.root = root
        self.log = os.path.join(root, "requests.jsonl")
        self.mode_file = os.path.join(root, "mode.json")
        self.process = None
        open(self.log, "a").close()
        self.set_mode({})

    def start(self):
        ready = os.path.join(self.root, "ready")
        if os.path.exists(ready):
            os.unlink(ready)
        tls = os.path.join(WORK, "tls")
        self.process = subprocess.Popen(
            [PYTHON, self.SCRIPT,
             "--cert", os.path.join(tls, "server.pem"), "--key", os.path.join(tls, "server.key"),
             "--log", self.log, "--mode-file", self.mode_file, "--ready-file", ready])
        wait_for(lambda: os.path.exists(ready), message="the Workspace server")

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None

    def set_mode(self, mode):
        with open(self.mode_file, "w") as f:
            json.dump(mode, f)

    def requests(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def paths(self):
        """The paths the window asked for; the update checks' requests, which
        come on their own schedule, are in update_paths()."""
        return [p for p in self.all_paths() if not p.startswith("/downloads/")]

    def update_paths(self):
        return [p for p in self.all_paths() if p.startswith("/downloads/")]

    def all_paths(self):
        return [r["path"].split("?")[0] for r in self.requests()]


class Program:
    """One run of velmora-ia with its own XDG folders and a recording URL handler."""

    def __init__(self, root, env=None, binary=None):
        self.root = root
        # Another build of the program, such as one unpacked from a package.
        self.binary = binary or BIN
        self.data_home = os.path.join(root, "data")
        self.config_home = os.path.join(root, "config")
        self.runtime_dir = os.path.join(root, "runtime")
        self.opened_urls_file = os.path.join(root, "opened-urls.txt")
        for folder in (self.data_home, self.config_home, self.runtime_dir):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        self._install_url_recorder()
        self.env = dict(os.environ)
        self.env.update({"XDG_DATA_HOME": self.data_home, "XDG_CONFIG_HOME": self.config_home,
                         "XDG_RUNTIME_DIR": self.runtime_dir, "HOME": root,
                         "GTK_THEME": "Adwaita", "NO_AT_BRIDGE": "1"})
        self.env.update(env or {})
        self.process = None
        self.window = None

    def _install_url_recorder(self):
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications, exist_ok=True)
        recorder = os.path.join(self.root, "record-url.sh")
        with open(recorder, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_urls_file}"\n')
        os.chmod(recorder, 0o755)
        with open(os.path.join(applications, "velmora-e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording browser\n"
                    f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;application/vnd.debian.binary-package;\n"
                    "NoDisplay=true\n")
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            for kind in ("x-scheme-handler/http", "x-scheme-handler/https",
                         "x-scheme-handler/mailto", "application/vnd.debian.binary-package"):
                f.write(f"{kind}=velmora-e2e-browser.desktop\n")

    def start(self, *args):
        self.stdout = open(os.path.join(self.root, "stdout.txt"), "ab")
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        self.stderr = open(self.stderr_path, "ab")
        self.process = subprocess.Popen([self.binary, *args], env=self.env, stdout=self.stdout,
                                        stderr=self.stderr, cwd=self.root)
        return self

    def wait_exit(self, timeout=30):
        status = self.process.wait(timeout=timeout)
        self.close_logs()
        return status

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.close_logs()

    def close_logs(self):
        for stream in (getattr(self, "stdout", None), getattr(self, "stderr", None)):
            if stream and not stream.closed:
                stream.close()

    def opened_urls(self):
        if not os.path.exists(self.opened_urls_file):
            return []
        with open(self.opened_urls_file) as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    # Windows -----------------------------------------------------------------

    def visible_windows(self):
        out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                              str(self.process.pid), "--name", "."],
                             capture_output=True, text=True).stdout
        return [int(w) for w in out.split()]

    def wait_main_window(self, timeout=30):
        def find():
            for window in self.visible_windows():
                if window_title(window).endswith("VELMORA IA"):
                    return window
            return None
        self.window = wait_for(find, timeout, message="the main window")
        return self.window

    def title(self):
        return window_title(self.window)

    def geometry(self):
        return window_geometry(self.window)

    def is_mapped(self):
        out = subprocess.run(["xwininfo", "-id", str(self.window)], capture_output=True,
                             text=True).stdout
        return "Map State: IsViewable" in out

    def request_close(self, expect_hidden=True):
        """Asks the window to close, as a window manager would, and again
        while the window still shows."""
        send_delete_request(self.window)
        if not expect_hidden:
            return
        for _ in range(3):
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                if not self.running() or not self.is_mapped():
                    return
                time.sleep(0.1)
            send_delete_request(self.window)


def copy_without_guard_module(root):
    """A copy of the program and its window shell with no navigation guard
    module beside them, as when the module is missing; returns its path."""
    binary = os.path.join(root, "sem-guarda", "velmora-ia")
    os.makedirs(os.path.dirname(binary))
    shutil.copy(BIN, binary)
    shutil.copy(os.path.join(os.path.dirname(BIN), "velmora-ia-shell.so"), os.path.dirname(binary))
    return binary


def all_processes():
    """Every process on the machine: pid -> (parent pid, name, command line)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        # The name is in parentheses and may itself hold spaces or parentheses.
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        found[int(entry)] = (ppid, name, cmdline)
    return found


def descendant_processes(pid):
    """The processes below `pid`, as (pid, name) pairs."""
    processes = all_processes()
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        for child, (ppid, name, _) in processes.items():
            if ppid == parent:
                found.append((child, name))
                frontier.append(child)
    return found


def web_processes(program):
    # The kernel keeps the first 15 bytes of a process's name.
    return [pid for pid, name in descendant_processes(program.process.pid)
            if name.startswith("WebKitWebProces")]


def window_title(window):
    return subprocess.run(["xdotool", "getwindowname", str(window)], capture_output=True,
                          text=True).stdout.rstrip("\n")


def window_geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)],
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


def click(window, x, y, button=1):
    """A click at (x, y) inside the window, as a user's pointer makes it."""
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                    "click", str(button)], check=True)


def send_delete_request(window):
    """What a window manager sends for the title-bar close button or Alt+F4."""
    d = display.Display()
    target = d.create_resource_object("window", window)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    target.send_event(event, event_mask=X.NoEventMask)
    # A round trip, not a flush: the display drops what a client sent if it
    # sees the connection close first, which on a loaded machine lost about
    # one close request in eight.
    d.sync()
    d.close()


def screenshot(name, window=None, folder=ARTIFACTS):
    """Saves a picture of the screen (or one window) among the run's artifacts
    (or in `folder`)."""
    path = os.path.join(folder, f"{name}.png")
    target = str(window) if window else "root"
    subprocess.run(["import", "-window", target, path], check=True, capture_output=True)
    return path


def count_pixels(path, rgb, tolerance=0):
    image = Image.open(path).convert("RGB")
    colours = image.getcolors(maxcolors=image.width * image.height)
    return sum(count for count, pixel in colours
               if all(abs(a - b) <= tolerance for a, b in zip(pixel, rgb)))


# The start page's "Tentar agora" button colour: seen only on the offline panel.
OFFLINE_BUTTON_RGB = (0x6D, 0x5D, 0xFC)


# The spinner's moving arc on the loading panel.
SPINNER_RGB = (0x7C, 0x6C, 0xFF)


# The panel checks read their picture from this run's own folder: the
# artifacts folder may be shared by runs side by side, which would read each
# other's.
def offline_panel_shown(window):
    return count_pixels(screenshot("probe", window, WORK), OFFLINE_BUTTON_RGB) > 500


def loading_panel_shown(window):
    return count_pixels(screenshot("probe", window, WORK), SPINNER_RGB, tolerance=12) > 20


# The accessibility tree -------------------------------------------------------
#
# A program's windows, dialogs, bars and menus are read through AT-SPI; the
# program must run with the bridge on (without NO_AT_BRIDGE) and in a short
# folder, as the bridge's socket lives in its runtime folder.


def accessible_app(program):
    """The program's application in the accessibility tree, or None while it
    has not registered."""
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == program.process.pid:
                return app
        except GLib.Error:
            # An application that went while the desktop was read.
            continue
    return None


def descendants(accessible):
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def has_state(accessible, name):
    """Whether the accessible is in the state of that name (SHOWING, FOCUSED,
    SENSITIVE, IS_DEFAULT...)."""
    return accessible.get_state_set().contains(getattr(Atspi.StateType, name))


def showing(accessible):
    return has_state(accessible, "SHOWING")


def focused(accessible):
    return has_state(accessible, "FOCUSED")


def accessible_text(accessible):
    return Atspi.Text.get_text(accessible, 0, -1)


def press_accessible(accessible):
    """Clicks the middle of a button or menu entry, as a user does."""
    box = accessible.get_extents(Atspi.CoordType.SCREEN)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)


def find_accessible(program, find):
    """What find(app) makes of the program's accessibility tree as it is now:
    None while the program has not registered, or when a part went away while
    it was being read (a dialog closing)."""
    app = accessible_app(program)
    if app is None:
        return None
    try:
        # Read afresh: the library's cache follows the tree through events,
        # and a part added while the cache was being filled can stay unseen.
        app.clear_cache()
        return find(app)
    except GLib.Error:
        return None


def wait_accessible(program, find, timeout=20, message="the accessible"):
    """Reads the program's accessibility tree again until find(app) gives
    something (a dialog, a question, a field), and returns that."""
    try:
        return wait_for(lambda: find_accessible(program, find), timeout, interval=0.3,
                        message=message)
    except AssertionError:
        # What the screen showed instead, for whoever reads the failure.
        screenshot("missing-" + "-".join(message.split()))
        raise


# A window manager ----------------------------------------------------------


class WindowManager:
    """A real window manager on the test screen (openbox), for what only a
    window manager does: maximizing, and decorating windows with a frame.
    Most tests run without one, as the bare screen places windows exactly
    where the program asks."""

    def __init__(self, root):
        self.root = root
        self.process = None

    def start(self):
        log = open(os.path.join(self.root, "window-manager.log"), "ab")
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log)
        log.close()
        wait_for(lambda: self._supporting_window() is not None, message="the window manager")
        return self

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None
            # The next manager (or none) must not find the old one's claim.
            wait_for(lambda: self._supporting_window() is None, message="the window manager to go")

    @staticmethod
    def _supporting_window():
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                             text=True).stdout
        if "window id #" not in out:
            return None
        window = int(out.rsplit("#", 1)[1].strip(), 16)
        alive = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], capture_output=True,
                               text=True)
        return window if alive.returncode == 0 and "=" in alive.stdout else None

    @staticmethod
    def maximize(window):
        subprocess.run(["wmctrl", "-i", "-r", hex(window), "-b", "add,maximized_vert,maximized_horz"],
                       check=True)

    @staticmethod
    def unmaximize(window):
        subprocess.run(["wmctrl", "-i", "-r", hex(window), "-b",
                        "remove,maximized_vert,maximized_horz"], check=True)

    @staticmethod
    def is_maximized(window):
        out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], capture_output=True,
                             text=True).stdout
        return "_NET_WM_STATE_MAXIMIZED_VERT" in out and "_NET_WM_STATE_MAXIMIZED_HORZ" in out


# Helpers that log what they see -----------------------------------------------


class EventLogHelper:
    """A helper process of the test's own that appends one JSON event a line to
    a log in the run's folder; the test reads the log back."""

    LOG_NAME = None

    def __init__(self, root):
        self.log = os.path.join(root, self.LOG_NAME)
        self.process = None
        open(self.log, "a").close()

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None

    def events(self, kind=None):
        with open(self.log) as f:
            events = [json.loads(line) for line in f if line.strip()]
        return [e for e in events if kind is None or e["event"] == kind]


# The tray ------------------------------------------------------------------


class TrayWatcher(EventLogHelper):
    """A StatusNotifierWatcher of the test's own (tray_watcher.py), as a desktop
    panel runs one. Each start is a new owner of the watcher's name."""

    LOG_NAME = "tray-watcher.jsonl"

    def start(self, host=True):
        ready_before = len(self.events("ready"))
        self.process = subprocess.Popen(
            [PYTHON, os.path.join(HERE, "tray_watcher.py"), self.log]
            + ([] if host else ["--no-host"]))
        wait_for(lambda: len(self.events("ready")) > ready_before, message="the tray watcher")
        return self


    def owner(self):
        return self.events("ready")[-1]["owner"]

    def wait_registration(self, program, count=1, timeout=20):
        """Waits until the program's item has registered `count` times and has
        learnt whether a host shows it; returns the registrations."""
        def registered():
            found = [e for e in self.events("registered")
                     if e["service"] == TrayItem.service_name(program)]
            return found if len(found) >= count else None
        registrations = wait_for(registered, timeout, message=f"{count} tray registration(s)")
        sender = registrations[-1]["sender"]
        wait_for(lambda: len([e for e in self.events("host-asked") if e["sender"] == sender])
                 >= count, timeout, message="the item to ask whether a host shows it")
        # The watcher logs the question before it answers it, so the answer
        # may not have left yet. It answers in order: once it has answered a
        # question of ours, the program's answer is on the bus ahead of
        # anything we send next; and the program handles its bus messages in
        # order, so once it has answered our call, it has read its answer.
        self.items()
        TrayItem(program).properties()
        return registrations

    def items(self):
        """The items the watcher knows, asked of the watcher over the bus."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync(self.owner(), "/StatusNotifierWatcher",
                              "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                    "RegisteredStatusNotifierItems")),
                              None, Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack()[0]


class TrayItem:
    """The program's StatusNotifierItem and its dbusmenu, driven over the
    session bus as a panel drives them."""

    ITEM_PATH = "/StatusNotifierItem"
    ITEM_INTERFACE = "org.kde.StatusNotifierItem"
    MENU_INTERFACE = "com.canonical.dbusmenu"

    def __init__(self, program):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.name = self.service_name(program)

    @staticmethod
    def service_name(program):
        return f"org.kde.StatusNotifierItem-{program.process.pid}-1"

    def _call(self, path, interface, method, signature=None, args=None):
        parameters = GLib.Variant(signature, args) if signature else None
        return self.bus.call_sync(self.name, path, interface, method, parameters, None,
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def name_owner(self):
        return self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetNameOwner",
                                  GLib.Variant("(s)", (self.name,)), None,
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]

    def properties(self):
        return self._call(self.ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll", "(s)",
                          (self.ITEM_INTERFACE,))[0]

    def call(self, method, *args):
        """Activate, SecondaryActivate or ContextMenu at a screen position."""
        self._call(self.ITEM_PATH, self.ITEM_INTERFACE, method, "(ii)", args or (0, 0))

    def menu_entries(self):
        """The menu's top-level entries in order, as (id, properties)."""
        layout = self._call(self.properties()["Menu"], self.MENU_INTERFACE, "GetLayout",
                            "(iias)", (0, -1, []))[1]
        return [(child[0], child[1]) for child in layout[2]]

    def choose(self, label):
        """What a panel sends when the user picks the entry with this label."""
        (entry_id,) = [i for i, props in self.menu_entries() if props.get("label") == label]
        self._call(self.properties()["Menu"], self.MENU_INTERFACE, "Event", "(isvu)",
                   (entry_id, "clicked", GLib.Variant("s", ""), 0))


class E2ETestCase(unittest.TestCase):
    """Gives each test a fresh folder, a Workspace server and a program handle.

    A tray watcher runs too, as on a desktop with a notification area, where
    closing the main window only hides it; a test class sets tray_host to
    False to run on a desktop without one."""

    tray_host = True

    def setUp(self):
        # Short: the runtime folder below it must leave room for a socket's
        # name within the 108 bytes of a Unix socket address.
        self.root = tempfile.mkdtemp(prefix=self.id().split(".")[-1][:24] + "-", dir=WORK)
        self.server = WorkspaceServer(os.path.join(self.root))
        self.programs = []
        self.tray_watcher = TrayWatcher(self.root)
        if self.tray_host:
            self.tray_watcher.start()

    def tearDown(self):
        for program in self.programs:
            program.stop()
        self.server.stop()
        self.tray_watcher.stop()

    def program(self, env=None, root=None, binary=None):
        program = Program(root or os.path.join(self.root, f"program{len(self.programs)}"), env,
                          binary)
        self.programs.append(program)
        return program


# Desktop notifications -------------------------------------------------------


class NotificationServer(EventLogHelper):
    """A desktop notification server of the test's own (notification_server.py),
    recording what it is asked to show; it plays the user's clicks too."""

    LOG_NAME = "notifications.jsonl"

    def start(self):
        self.process = subprocess.Popen(
            [PYTHON, os.path.join(HERE, "notification_server.py"), self.log])
        wait_for(lambda: self.events("ready"), message="the notification server")
        return self


    def shown(self, summary=None):
        """Every Notify call, or those with this summary, oldest first."""
        return [e for e in self.events("notify") if summary is None or e["summary"] == summary]

    def wait_shown(self, summary, count=1, timeout=30):
        return wait_for(lambda: (lambda s: s if len(s) >= count else None)(self.shown(summary)),
                        timeout, message=f"the notification \u201c{summary}\u201d")

    def invoke(self, notification, action="default", token=""):
        """What the desktop sends when the user clicks a notification or one of its buttons."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.velmora.Test", "Invoke",
                      GLib.Variant("(uss)", (notification, action, token)), None,
                      Gio.DBusCallFlags.NONE, 10000, None)

    # The reasons the desktop gives when a notification leaves the screen.
    EXPIRED, DISMISSED = 1, 2

    def close(self, notification, reason):
        """What the desktop sends when a notification expires or the user dismisses it."""
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.velmora.Test", "Close", GLib.Variant("(uu)", (notification, reason)),
                      None, Gio.DBusCallFlags.NONE, 10000, None)


# Sound -----------------------------------------------------------------------


class SoundServer:
    """A PulseAudio server of the program's own with a silent microphone:
    without any capture device, the engine refuses a page's microphone
    request before the program could ask the user."""

    def __init__(self, program):
        self.program = program
        self.socket = os.path.join(program.runtime_dir, "pulse", "native")
        self.process = None

    def start(self):
        log = open(os.path.join(self.program.root, "pulseaudio.log"), "ab")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--load=module-native-protocol-unix auth-anonymous=1",
             "--load=module-null-source source_name=microfone"],
            env=self.program.env, cwd=self.program.root, stdout=log, stderr=log)
        log.close()
        wait_for(lambda: os.path.exists(self.socket), message="the sound server")
        self.program.env["PULSE_SERVER"] = "unix:" + self.socket
        return self

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=10)
            self.process = None
