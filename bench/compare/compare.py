#!/usr/bin/python3
"""Measures velmora-ia side by side with Chromium's app window, in one run,
against the same fixture Workspace.

Run through bench/compare/run.sh, which provides the private namespace (the
fixture Workspace on 127.0.0.1:443 with a trusted test authority), a private
Xvfb and a private session bus. Writes results.json, figures.png and a
Markdown table into the output folder.

Every time is on one clock, the wall clock (time.time()), which the fixture
server also writes into its request log: the moment before the program is
executed, the moment the X server tells us a window of the program was
mapped, and the moments the server logged the page's requests.
"""

import argparse
import datetime
import json
import os
import platform
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from Xlib import X, display  # noqa: E402

from harness import (APP_ID, BIN, HOST, WORK, Program, TrayWatcher, WorkspaceServer,  # noqa: E402
                     all_processes, send_delete_request, wait_for, window_geometry)

LOAD_PATH = "/bench/carregado"
WORKSPACE_URL = f"https://{HOST}/workspace"
CHROMIUM = "/usr/bin/chromium"
# The flags this closed network needs (without them Chromium keeps trying to
# reach Google's services), root's --no-sandbox, and no GPU under Xvfb.
CHROMIUM_FLAGS = ["--no-sandbox", "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--disable-quic",
                  "--disable-gpu"]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Compiled by run.sh: a bare web view that loads the Workspace directly.
BARE_WINDOW = os.environ.get("VELMORA_BENCH_BARE_WINDOW", "")
SUBJECTS = ("ours", "chromium", "ours_no_compositing", "bare", "bare_document_viewer",
            "ours_variant")


class BeaconWorkspaceServer(WorkspaceServer):
    """The fixture Workspace whose page reports its `load` event."""
    SCRIPT = os.path.join(HERE, "beacon_server.py")

    def first(self, path, after):
        for request in self.requests():
            if request["time"] >= after and request["path"].split("?")[0] == path:
                return request["time"]
        return None

    def wait_first(self, path, after, timeout=90):
        return wait_for(lambda: self.first(path, after), timeout, message=f"a request for {path}")


# X windows -----------------------------------------------------------------


class MapWatcher(threading.Thread):
    """Notes when each top-level window is mapped or unmapped. Without a
    window manager the X server reports these to whoever listens on the root
    window, the moment they happen."""

    def __init__(self):
        super().__init__(daemon=True)
        self.display = display.Display()
        self.display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()
        self.lock = threading.Lock()
        self.events = []

    def run(self):
        while True:
            event = self.display.next_event()
            now = time.time()
            if event.type == X.MapNotify and not event.override:
                with self.lock:
                    self.events.append((now, event.window.id, "map"))
            elif event.type == X.UnmapNotify:
                with self.lock:
                    self.events.append((now, event.window.id, "unmap"))

    @staticmethod
    def window_pid(window):
        # Not cached: the X server hands a closed client's window numbers to
        # later clients.
        out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"],
                             capture_output=True, text=True).stdout
        try:
            return int(out.split("=")[1])
        except (IndexError, ValueError):
            return None

    def first_map(self, after, pids=None, window=None):
        with self.lock:
            events = list(self.events)
        for moment, win, kind in events:
            if kind != "map" or moment < after:
                continue
            if window is not None and win != window:
                continue
            if pids is not None and (self.window_pid(win) not in pids() or not is_large(win)):
                continue
            return moment, win
        return None

    def wait_first_map(self, after, pids=None, window=None, timeout=60):
        return wait_for(lambda: self.first_map(after, pids, window), timeout,
                        message="a window to be mapped")


def is_large(window):
    """Tells a program's window from the small helper windows that toolkits
    map (a client leader, say)."""
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    sizes = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height"):
            sizes[key] = int(value)
    return sizes.get("Width", 0) >= 200 and sizes.get("Height", 0) >= 200


def is_mapped(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in out


def geometry_text(geometry):
    """The harness's window geometry as "WxH+X+Y", for the results."""
    return f"{geometry['WIDTH']}x{geometry['HEIGHT']}+{geometry['X']}+{geometry['Y']}"


def park_pointer():
    """Puts the pointer in the screen's bottom-right corner, away from every
    window. The X server starts it at the screen's centre, inside the windows
    measured here: a window hidden under the pointer gets a crossing event,
    and the web engine answers it by fading its overlay scrollbars in the
    hidden view, 60 frames a second for about three seconds, now and then
    (after 2 of 8 hides of the bare web view with the pointer at rest over it,
    3 of 4 after it moved over the page, none of 4 with the pointer away).
    That is a one-off cost of each hide, not of a window left in the tray."""
    subprocess.run(["xdotool", "mousemove", "1919", "1079"], check=True)


def hover_once(geometry):
    """Passes the pointer once over the middle of the loaded page and parks it
    again, as any use of a window does at least. A page the pointer has never
    passed over holds less: the bare web view's PSS is 3 MiB lower untouched
    than after one pass. Each subject gets the same pass."""
    subprocess.run(["xdotool", "mousemove", str(geometry["X"] + geometry["WIDTH"] // 2),
                    str(geometry["Y"] + geometry["HEIGHT"] // 2)], check=True)
    time.sleep(0.5)
    park_pointer()


def give_focus(window):
    """Gives the window the keyboard focus, as a window manager does with a
    window it maps. There is none here, and without one a window is active
    only if it asks for the focus itself (our program does, when it shows its
    window) or the pointer rests over it. The web engine keeps its copy of the
    page's pixels in the window process while the window is shown and active,
    and lets it go ten seconds after the last paint otherwise: 3.5 MiB of
    private memory at 1280 x 720. Each subject is measured focused, as a
    user's newly opened window is."""
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)


def prepare_display():
    """Leaves the X server as a desktop session has it once any GTK program
    has run: the first GTK program on a new display tries OpenGL to choose
    its visuals, which loads the software OpenGL driver into that program
    (about 25 MiB of PSS here), and stores its choice on the root window
    (GDK_VISUALS), where every later GTK program finds it and tries nothing.
    On a fresh Xvfb that first program would otherwise be whichever subject
    the benchmark starts first."""
    subprocess.run(["/usr/bin/python3", "-c",
                    "import gi; gi.require_version('Gtk', '3.0'); "
                    "from gi.repository import Gtk; window = Gtk.Window(); window.show(); "
                    "[Gtk.main_iteration_do(False) for _ in range(50)]"],
                   check=True)
    out = subprocess.run(["xprop", "-root", "GDK_VISUALS"], capture_output=True,
                         text=True).stdout
    if "=" not in out:
        raise SystemExit("the display has no GDK_VISUALS after a GTK program ran")


def has_focus(window):
    out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout
    return out.strip() == str(window)


# Processes -----------------------------------------------------------------


def process_tree(root_pid, marker=None):
    """The process and all its descendants, and any process whose command line
    holds the marker (a helper that was handed over to init still counts)."""
    processes = all_processes()
    tree = {root_pid} if root_pid in processes else set()
    grew = True
    while grew:
        grew = False
        for pid, (ppid, _, cmdline) in processes.items():
            if pid not in tree and (ppid in tree or (marker and marker in cmdline)):
                tree.add(pid)
                grew = True
    return {pid: processes[pid][1] for pid in tree}


def start_ticks(pid):
    """When the process was made, in clock ticks since boot."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def processes_started(root_pid, tree):
    """When each process of the tree was made, in seconds after the first
    one: the kernel's own record, read once everything has started, so the
    start it describes is not slowed by watching it. Its unit is the clock
    tick (10 ms). For each name, its first process; a browser that gives
    all its processes one name is told apart by the role it gives each."""
    root = start_ticks(root_pid)
    processes = all_processes()
    started = {}
    for pid, name in tree.items():
        role = re.search(r"--type=(\S+)", processes.get(pid, (0, "", ""))[2])
        if role:
            name = f"{name} {role.group(1)}"
        ticks = start_ticks(pid)
        if root is None or ticks is None:
            continue
        seconds = (ticks - root) / CLOCK_TICKS
        started[name] = min(seconds, started.get(name, seconds))
    return started


def rollup_kib(pid):
    """Proportional set size, unique set size and private dirty pages of a
    process, in KiB."""
    values = {"Pss": 0, "Private_Clean": 0, "Private_Dirty": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key = line.split(":", 1)[0]
                if key in values:
                    values[key] = int(line.split()[1])
    except OSError:
        pass
    return (values["Pss"], values["Private_Clean"] + values["Private_Dirty"],
            values["Private_Dirty"])


def engine_users_outside(tree):
    """How many processes outside `tree` map the web engine's library: each
    takes a share of its pages, which lowers our PSS and USS."""
    count = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in tree:
            continue
        try:
            with open(f"/proc/{entry}/maps") as f:
                maps = f.read()
        except OSError:
            continue
        if "libwebkit2gtk" in maps or "libjavascriptcoregtk" in maps:
            count += 1
    return count


def memory(tree):
    """PSS summed over the tree, by process; the tree's unique set size; and
    its private dirty pages. PSS shares a library's pages among every process
    that maps them, other programs on the machine included, and a library page
    counts in USS only while no other process maps it: both fall when other
    programs of the same engine run beside the measured one (the two modes of
    earlier runs). Private dirty pages (heaps, stacks, written data) belong to
    the process whatever else runs, so that figure compares across runs."""
    figures = [(name, *rollup_kib(pid)) for pid, name in tree.items()]
    per_process = sorted(((name, pss) for name, pss, *_ in figures), key=lambda item: -item[1])
    dirty_by_process = sorted(((name, dirty) for name, _, _, dirty in figures),
                              key=lambda item: -item[1])
    return (sum(pss for _, pss in per_process), per_process,
            sum(uss for _, _, uss, _ in figures), sum(d for _, d in dirty_by_process),
            dirty_by_process)


def cpu_ticks(pid):
    """CPU time of the process and of its children that it has reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return sum(int(value) for value in fields[11:15])


def thread_schedstats(tree):
    """Per thread of the tree: (process name, thread name) → [CPU ns,
    times scheduled]. The scheduler's own account, exact to the nanosecond,
    where the clock ticks of /proc/<pid>/stat are 10 ms; the times a thread
    was scheduled count its wake-ups."""
    stats = {}
    for pid, name in tree.items():
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    comm = f.read().strip()
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    ran_ns, _, slices = (int(v) for v in f.read().split())
            except (OSError, ValueError):
                continue
            stats[(pid, tid)] = (name, comm, ran_ns, slices)
    return stats


def thread_usage(before, after):
    """What ran between two thread_schedstats, by process and thread name:
    [CPU ms, wake-ups]."""
    by_thread = {}
    for key, (name, comm, ran_ns, slices) in after.items():
        _, _, ran_before, slices_before = before.get(key, (name, comm, 0, 0))
        entry = by_thread.setdefault(f"{name}/{comm}", [0.0, 0])
        entry[0] += (ran_ns - ran_before) / 1e6
        entry[1] += slices - slices_before
    return by_thread


def wakeups(by_thread, seconds):
    """The threads of a thread_usage that ran, the busiest first: CPU ms and
    wake-ups per minute."""
    per_minute = 60 / seconds
    rows = [{"thread": thread, "cpu_ms_per_min": round(ms * per_minute, 2),
             "wakeups_per_min": round(count * per_minute)}
            for thread, (ms, count) in by_thread.items() if count]
    return sorted(rows, key=lambda row: -row["cpu_ms_per_min"])


def idle_cost(tree_of, seconds):
    """CPU seconds of the whole tree over the given time, in all and by
    process name, and what woke by thread. A process that starts meanwhile
    counts whole."""
    before = {pid: cpu_ticks(pid) for pid in tree_of()}
    threads_before = thread_schedstats(tree_of())
    time.sleep(seconds)
    threads_after = thread_schedstats(tree_of())
    ticks = 0
    by_process = {}
    for pid, name in tree_of().items():
        now = cpu_ticks(pid)
        if now is None:
            continue
        used = now - (before.get(pid) or 0)
        ticks += used
        by_process[name] = by_process.get(name, 0) + used / CLOCK_TICKS
    # The scheduler's account of every thread, where the ticks above round
    # each process to 10 ms: a hidden window costs a few ticks a minute, so
    # ticks alone cannot tell it from the shown one.
    by_thread = thread_usage(threads_before, threads_after)
    return {"cpu_s": ticks / CLOCK_TICKS,
            "cpu_s_exact": sum(ms for ms, _ in by_thread.values()) / 1000,
            "cpu_s_by_process": by_process, "threads": wakeups(by_thread, seconds)}


def stop_tree(process, tree_of):
    """Asks politely, then ends whatever is left of the tree."""
    pids = set(tree_of())
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    deadline = time.monotonic() + 10
    for pid in pids:
        while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}"):
            time.sleep(0.05)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# The two programs ----------------------------------------------------------


class Bench:
    def __init__(self, args):
        self.args = args
        self.server = BeaconWorkspaceServer(tempfile.mkdtemp(prefix="server-", dir=WORK))
        self.tray = TrayWatcher(self.server.root)
        self.maps = MapWatcher()
        self.results = {subject: [] for subject in SUBJECTS}
        self.results["second_launch"] = []

    def start(self):
        prepare_display()
        self.server.start()
        self.tray.start()
        self.maps.start()

    def stop(self):
        self.server.stop()
        self.tray.stop()

    def cold_start(self, start, tree_of, first_request):
        """Starts a program and times its way to the loaded Workspace."""
        park_pointer()
        started = time.time()
        process = start()
        loaded = self.server.wait_first(LOAD_PATH, started)
        shown, window = self.maps.wait_first_map(started, pids=tree_of)
        give_focus(window)
        geometry = window_geometry(window)
        hover_once(geometry)
        figures = {
            "window_geometry": geometry_text(geometry),
            "window_shown_s": shown - started,
            "first_request_s": self.server.first(first_request, started) - started,
            "workspace_request_s": self.server.first("/workspace", started) - started,
            "workspace_loaded_s": loaded - started,
            "processes_started_s": processes_started(
                getattr(process, "process", process).pid, tree_of()),
        }
        return process, window, figures

    def settle_and_measure(self, tree_of, window, figures, hide):
        time.sleep(self.args.settle_seconds)
        figures["focused"] = has_focus(window)
        (figures["pss_kib"], figures["pss_by_process"], figures["uss_kib"], figures["dirty_kib"],
         figures["dirty_by_process"]) = memory(tree_of())
        figures["engine_users_outside"] = engine_users_outside(set(tree_of()))
        # All the processor time start-up took, from exec to here.
        figures["cpu_to_settled_s"] = sum(cpu_ticks(pid) or 0 for pid in tree_of()) / CLOCK_TICKS
        figures["processes"] = len(figures["pss_by_process"])
        if self.args.idle_seconds > 0 and self.run_index < self.args.idle_runs:
            figures["idle_shown"] = idle_cost(tree_of, self.args.idle_seconds)
            hide()
            hidden_at = time.monotonic()
            time.sleep(self.args.hidden_delay_seconds)
            figures["idle_hidden"] = idle_cost(tree_of, self.args.idle_seconds)
            if self.args.long_hidden_seconds > 0 and self.run_index == 0:
                # What a window left in the tray all day holds: memory again
                # after a long time hidden.
                time.sleep(max(0.0, hidden_at + self.args.long_hidden_seconds - time.monotonic()))
                (figures["long_hidden_pss_kib"], _, _, figures["long_hidden_dirty_kib"],
                 figures["long_hidden_dirty_by_process"]) = memory(tree_of())

    def run_ours(self, variant="ours", env=None, binary=None):
        program = Program(tempfile.mkdtemp(prefix=f"{variant}{self.run_index}-", dir=WORK), env,
                          binary)

        def tree():
            return process_tree(program.process.pid)

        _, window, figures = self.cold_start(program.start, tree, first_request="/api/status")
        program.window = window

        def hide():
            self.tray.wait_registration(program)
            program.request_close()
            wait_for(lambda: not is_mapped(window), 10, message="our window to hide")

        self.settle_and_measure(tree, window, figures, hide)
        if is_mapped(window):
            hide()
        if variant == "ours":
            for _ in range(self.args.second_launches):
                self.second_launch(program, window)
        program.stop()
        self.results[variant].append(figures)
        print(variant, self.run_index, summary_line(figures), flush=True)

    def run_ours_without_compositing(self):
        """The same program with the web engine's accelerated compositing off,
        which under Xvfb means no OpenGL on the processor (llvmpipe): the
        figures of the change proposed from these benchmarks."""
        self.run_ours("ours_no_compositing", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})

    def run_ours_variant(self):
        """Another build of the program, such as one with a single change,
        measured in the same run as the build it is compared with."""
        self.run_ours("ours_variant", binary=self.args.variant_binary)

    def run_bare_document_viewer(self):
        """The bare web view with the engine's smallest cache model."""
        self.run_bare("bare_document_viewer", ["document-viewer"])

    def run_bare(self, variant="bare", extra=()):
        """A bare web view loading the Workspace directly, painting in
        software: the engine's own cost, without the shell's start page,
        probe, tray and document script."""
        root = tempfile.mkdtemp(prefix=f"{variant}{self.run_index}-", dir=WORK)
        env = Program(root).env
        log = open(os.path.join(root, "bare.log"), "ab")
        state = {}

        def start():
            state["process"] = subprocess.Popen([BARE_WINDOW, WORKSPACE_URL, *extra], env=env,
                                                stdout=log, stderr=log, cwd=root)
            return state["process"]

        def tree():
            return process_tree(state["process"].pid)

        process, window, figures = self.cold_start(start, tree, first_request="/workspace")

        def hide():
            send_delete_request(window)
            try:
                wait_for(lambda: not is_mapped(window), 30, message="the bare window to hide")
            except AssertionError:
                print("bare window", window, "still mapped:", subprocess.run(
                    ["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout,
                    flush=True)
                raise

        self.settle_and_measure(tree, window, figures, hide)
        stop_tree(process, tree)
        log.close()
        self.results[variant].append(figures)
        print(variant, self.run_index, summary_line(figures), flush=True)

    def second_launch(self, program, window):
        time.sleep(1)
        later = Program(program.root)
        started = time.time()
        later.start("--bench")
        status = later.wait_exit()
        ended = time.time()
        shown, _ = self.maps.wait_first_map(started, window=window, timeout=20)
        self.results["second_launch"].append(
            {"exit_s": ended - started, "shown_s": shown - started, "status": status})
        program.request_close()
        wait_for(lambda: not is_mapped(window), 10, message="our window to hide again")

    def run_chromium(self):
        home = tempfile.mkdtemp(prefix=f"chromium{self.run_index}-", dir=WORK)
        profile = os.path.join(home, "profile")
        trust_test_authority(home)
        # The environment our program gets too: its own HOME and XDG folders,
        # the same theme, no accessibility bridge.
        env = Program(home).env
        command = [CHROMIUM, f"--app={WORKSPACE_URL}", f"--user-data-dir={profile}",
                   *CHROMIUM_FLAGS]
        log = open(os.path.join(home, "chromium.log"), "ab")
        state = {}

        def start():
            state["process"] = subprocess.Popen(command, env=env, stdout=log, stderr=log, cwd=home)
            return state["process"]

        def tree():
            return process_tree(state["process"].pid, marker=profile)

        process, window, figures = self.cold_start(start, tree, first_request="/workspace")

        def hide():
            # No window manager here to minimise it: unmapping is what a
            # minimised window looks like to the program.
            subprocess.run(["xdotool", "windowunmap", str(window)], check=True)
            wait_for(lambda: not is_mapped(window), 10, message="Chromium's window to hide")

        self.settle_and_measure(tree, window, figures, hide)
        stop_tree(process, tree)
        log.close()
        self.results["chromium"].append(figures)
        print("chromium", self.run_index, summary_line(figures), flush=True)

    def run(self):
        for self.run_index in range(self.args.runs):
            # Alternate which goes first, so a drift in the machine's load
            # falls on both.
            steps = {"ours": self.run_ours, "chromium": self.run_chromium,
                     "ours_no_compositing": self.run_ours_without_compositing,
                     "bare": self.run_bare, "bare_document_viewer": self.run_bare_document_viewer,
                     "ours_variant": self.run_ours_variant}
            order = [steps[subject] for subject in self.args.subjects]
            if self.run_index % 2:
                order.reverse()
            for step in order:
                step()


def trust_test_authority(home):
    """Chromium takes the user's trust from NSS, not from the system bundle."""
    nssdb = os.path.join(home, ".pki", "nssdb")
    os.makedirs(nssdb)
    subprocess.run(["certutil", "-N", "-d", f"sql:{nssdb}", "--empty-password"], check=True)
    subprocess.run(["certutil", "-A", "-d", f"sql:{nssdb}", "-n", "velmora test authority",
                    "-t", "C,,", "-i", os.path.join(WORK, "tls", "ca.pem")], check=True)


def summary_line(figures):
    parts = [f"{k}={v:.3f}" for k, v in figures.items() if isinstance(v, float)]
    parts.append(f"pss={figures['pss_kib'] / 1024:.1f}MiB")
    parts.append(f"dirty={figures['dirty_kib'] / 1024:.1f}MiB")
    parts.append(f"others={figures['engine_users_outside']}")
    parts.append(f"window={figures.get('window_geometry', '')}")
    parts.append(f"focused={figures.get('focused')}")
    parts.append("started=" + ",".join(
        f"{name}:{seconds:.2f}" for name, seconds in
        sorted(figures.get("processes_started_s", {}).items(), key=lambda item: item[1])))
    for state in ("idle_shown", "idle_hidden"):
        if state in figures:
            parts.append(f"{state}={figures[state]['cpu_s']:.2f}s"
                         f"/{figures[state]['cpu_s_exact'] * 1000:.1f}ms")
    return " ".join(parts)


# Where a later launch spends its time ---------------------------------------


def second_launch_breakdown(bench):
    """Runs later launches under the dynamic loader's statistics and under
    strace, against a running program whose window is hidden."""
    program = Program(tempfile.mkdtemp(prefix="breakdown-", dir=WORK))
    started = time.time()
    program.start()
    bench.server.wait_first(LOAD_PATH, started)
    shown, window = bench.maps.wait_first_map(
        started, pids=lambda: process_tree(program.process.pid))
    program.window = window
    bench.tray.wait_registration(program)
    program.request_close()
    wait_for(lambda: not is_mapped(window), 10, message="our window to hide")

    result = {}
    later = Program(program.root, env={"LD_DEBUG": "statistics"})
    later.start()
    later.wait_exit()
    result["loader"] = loader_statistics(later.stderr_text())
    program.request_close()
    wait_for(lambda: not is_mapped(window), 10, message="our window to hide")

    # Five traced launches: one alone is at the mercy of the machine's load.
    traces = []
    for round_number in range(5):
        trace = os.path.join(program.root, f"strace{round_number}.txt")
        later = Program(program.root)
        started = time.time()
        subprocess.run(["strace", "-f", "--seccomp-bpf", "-ttt", "-e",
                        "trace=execve,openat,connect,exit_group", "-o", trace, BIN, "--bench"],
                       env=later.env, cwd=program.root, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        traces.append(trace_phases(trace, started, time.time()))
        program.request_close()
        wait_for(lambda: not is_mapped(window), 10, message="our window to hide")
    result["trace"] = {key: (statistics.median(t[key] for t in traces)
                             if key != "connections" else traces[0][key])
                       for key in traces[0]}
    result["libraries"] = len([line for line in subprocess.run(
        ["ldd", BIN], capture_output=True, text=True).stdout.splitlines() if "=>" in line])
    program.stop()

    # What exec and exit cost with no libraries of note, for scale.
    floor = []
    for _ in range(20):
        started = time.time()
        subprocess.run(["/bin/true"], check=True)
        floor.append(time.time() - started)
    result["exec_true_s"] = statistics.median(floor)
    return result


def loader_statistics(stderr):
    figures = {}
    tsc_hz = tsc_frequency()
    for line in stderr.splitlines():
        line = line.split(":", 1)[-1].strip()
        if line.startswith("total startup time in dynamic loader:"):
            cycles = int(line.split(":")[1].split()[0])
            figures["loader_cycles"] = cycles
            if tsc_hz:
                figures["loader_s"] = cycles / tsc_hz
        elif line.startswith("time needed for relocation:"):
            figures["relocation_share"] = line.split("(")[1].split(")")[0]
        elif line.startswith("time needed to load objects:"):
            figures["load_share"] = line.split("(")[1].split(")")[0]
        elif line.startswith("number of relocations:"):
            figures["relocations"] = int(line.split(":")[1])
        elif line.startswith("number of relocations from cache:"):
            figures["relocations_from_cache"] = int(line.split(":")[1])
        elif line.startswith("number of relative relocations:"):
            figures["relative_relocations"] = int(line.split(":")[1])
        elif line.startswith("final number of relocations:"):
            figures["final_relocations"] = int(line.split(":")[1])
    return figures


def tsc_frequency():
    """The loader counts time-stamp-counter cycles; the processor's nominal
    clock converts them, closely enough for a breakdown."""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("cpu MHz"):
                    return float(line.split(":")[1]) * 1e6
    except OSError:
        pass
    return None


def trace_phases(path, started, ended):
    """From the trace: exec, the last shared library opened, the guard's first
    step (opening its lock file), the connection to the running copy, the
    exit."""
    exec_at = last_library = guard_at = first_connect = exit_at = None
    connects = []
    library = re.compile(r'openat\(AT_FDCWD, "[^"]*\.so(\.[0-9]+)*", .*\) = [0-9]')
    with open(path) as f:
        for line in f:
            fields = line.split(None, 2)
            if len(fields) < 3:
                continue
            moment, call = float(fields[1]), fields[2]
            if call.startswith("execve(") and exec_at is None:
                exec_at = moment
            elif library.match(call) and guard_at is None:
                last_library = moment
            elif call.startswith("openat(") and f"{APP_ID}-sim" in call and guard_at is None:
                guard_at = moment
            elif call.startswith("connect("):
                match = re.search(r'sun_path="([^"]*)"', call)
                connects.append(os.path.basename(match.group(1)) if match else call[:60])
                if first_connect is None:
                    first_connect = moment
            elif call.startswith("exit_group("):
                exit_at = moment
    return {
        "exec_to_libraries_opened_s": last_library - exec_at,
        "libraries_opened_to_guard_s": guard_at - last_library,
        "guard_to_exit_s": exit_at - guard_at,
        "exit_to_reaped_s": ended - exit_at,
        "total_under_strace_s": ended - started,
        "connections": connects,
    }


# Summaries -----------------------------------------------------------------


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "n": len(values)}


def ratios_to_chromium(summary, who):
    """Medians of one of our subjects over Chromium's, where both were measured."""
    return ratios_to(summary, who, "chromium")


def ratios_to(summary, who, reference):
    ratios = {}
    for key in ("window_shown_s", "workspace_loaded_s", "pss_kib", "uss_kib", "dirty_kib",
                "idle_shown_cpu_s", "idle_hidden_cpu_s", "idle_shown_cpu_s_exact",
                "idle_hidden_cpu_s_exact"):
        ours, theirs = summary[who][key], summary[reference][key]
        if ours and theirs and theirs["median"]:
            ratios[key] = ours["median"] / theirs["median"]
    return ratios


def summarise(results):
    summary = {}
    for who in SUBJECTS:
        runs = results[who]
        if not runs:
            continue
        entry = {}
        for key in ("window_shown_s", "first_request_s", "workspace_request_s",
                    "workspace_loaded_s", "pss_kib", "uss_kib", "dirty_kib", "processes",
                    "cpu_to_settled_s", "engine_users_outside", "long_hidden_pss_kib",
                    "long_hidden_dirty_kib"):
            entry[key] = spread([run[key] for run in runs if key in run])
        for state in ("idle_shown", "idle_hidden"):
            for figure in ("cpu_s", "cpu_s_exact"):
                entry[f"{state}_{figure}"] = spread([run[state].get(figure) for run in runs
                                                     if state in run])
        summary[who] = entry
    summary["second_launch"] = {key: spread([r[key] for r in results["second_launch"]])
                                for key in ("exit_s", "shown_s")}
    summary["second_launch"]["statuses"] = sorted({r["status"] for r in results["second_launch"]})
    if "chromium" in summary:
        for who in SUBJECTS:
            if who != "chromium" and who in summary:
                summary[f"{who}_over_chromium"] = ratios_to_chromium(summary, who)
    if "bare" in summary:
        for who in ("ours", "ours_variant", "bare_document_viewer"):
            if who in summary:
                summary[f"{who}_over_bare"] = ratios_to(summary, who, "bare")
    return summary


def machine():
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    version = (subprocess.run([CHROMIUM, "--version"], capture_output=True,
                              text=True).stdout.strip()
               if os.path.exists(CHROMIUM) else "not installed")
    webkit = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libwebkit2gtk-4.1-0"],
                            capture_output=True, text=True).stdout
    return {"cpu": cpu, "cores": os.cpu_count(), "kernel": platform.release(),
            "chromium": version, "webkitgtk": webkit,
            "date": datetime.date.today().isoformat()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--idle-runs", type=int, default=2,
                        help="how many of the runs also measure the idle cost")
    parser.add_argument("--settle-seconds", type=float, default=10)
    parser.add_argument("--hidden-delay-seconds", type=float, default=2,
                        help="how long after hiding the hidden idle measurement starts; past "
                             "the engine's few seconds of work after a hide, it measures what "
                             "a window left hidden costs")
    parser.add_argument("--long-hidden-seconds", type=float, default=0,
                        help="in the first run, measure memory again this long after hiding")
    parser.add_argument("--second-launches", type=int, default=3,
                        help="later launches in each of our runs")
    parser.add_argument("--subjects", default="ours,chromium,ours_no_compositing,bare",
                        help="which subjects to run, in this order on even runs")
    parser.add_argument("--variant-binary",
                        help="another build of the program, run as the subject ours_variant")
    args = parser.parse_args()
    args.subjects = args.subjects.split(",")
    unknown = set(args.subjects) - set(SUBJECTS)
    if unknown:
        parser.error(f"unknown subjects: {', '.join(sorted(unknown))}")
    if "ours_variant" in args.subjects and not args.variant_binary:
        parser.error("the subject ours_variant needs --variant-binary")
    if "bare" in args.subjects and not BARE_WINDOW:
        parser.error("the subject bare needs the bare window that run.sh compiles")
    os.makedirs(args.out, exist_ok=True)

    bench = Bench(args)
    bench.start()
    try:
        bench.run()
        breakdown = (second_launch_breakdown(bench)
                     if bench.args.second_launches and "ours" in bench.args.subjects else None)
    finally:
        bench.stop()
    document = {"machine": machine(), "settings": vars(args),
                "chromium_command": [CHROMIUM, f"--app={WORKSPACE_URL}",
                                     "--user-data-dir=<fresh folder>", *CHROMIUM_FLAGS],
                "summary": summarise(bench.results), "second_launch_breakdown": breakdown,
                "runs": bench.results}
    path = os.path.join(args.out, "results.json")
    with open(path, "w") as f:
        json.dump(document, f, indent=1)
    print("wrote", path)


if __name__ == "__main__":
    main()
