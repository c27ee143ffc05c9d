"""Faults of the machine and of local peers that the program survives without
losing anything: a temporary or config folder on a file system that is full
or read-only, a launch that comes while the first is still starting, and
peers that misuse the second-launch socket.

The tests run as root in a mount namespace of their own, so a fault is a small
tmpfs mounted on a folder of the test's; root ignores permission bits, so only
a read-only mount refuses its writes."""

import base64
import errno
import json
import os
import select
import socket
import struct
import subprocess
import tempfile
import threading
import time
import zipfile

import test_update as update
from harness import APP_ID, WORK, E2ETestCase, TrayItem, wait_for

QUIT = "Sair"
FILLER = "enchimento"
SECOND_LAUNCH_MESSAGE = 1542
ARCHIVE_PATH = "/downloads/velmora-ia_5.6.0_amd64.zip"


def signed_archive(folder, package):
    """A zip whose first entry is a small text and whose second is the
    package, signed as the release does; returns its path and signature."""
    archive = os.path.join(folder, "velmora-ia_5.6.0_amd64.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        z.writestr("LEIA-ME.txt", "Instale o pacote ao lado.\n")
        z.write(package, os.path.basename(package))
    signature = archive + ".minisig"
    subprocess.run(["minisign", "-S", "-s", update.DEV_KEY, "-m", archive, "-x", signature,
                    "-t", "timestamp:1765000000\tversion:5.6.0"],
                   check=True, capture_output=True, stdin=subprocess.DEVNULL)
    with open(signature, "rb") as f:
        return archive, base64.b64encode(f.read()).decode()


class SmallFileSystem:
    """A tmpfs of a few pages on a folder of the test's, unmounted after it."""

    def __init__(self, test, path, size="256k"):
        self.path = path
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", path],
                       check=True)
        # Cleanups run after tearDown, once the programs have ended.
        test.addCleanup(subprocess.run, ["umount", "-l", path], check=True)

    def fill(self, room=0):
        """Takes every free byte but `room`, so writes beyond that fail for
        want of space. The file system counts whole pages."""
        filler = os.path.join(self.path, FILLER)
        chunk = b"\0" * 65536
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(chunk)
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
        os.truncate(filler, os.path.getsize(filler) - room)

    def make_read_only(self):
        subprocess.run(["mount", "-o", "remount,ro", self.path], check=True)

    def files(self):
        return sorted(os.listdir(self.path))


def second_launch_socket(program):
    """Where the running program listens for later launches: in the runtime
    folder, named after the message window's class and title, or its title
    alone when that would not fit a socket address."""
    path = os.path.join(program.runtime_dir, f"{APP_ID}-sic.{APP_ID}-siw")
    if len(path.encode()) > 107:
        path = os.path.join(program.runtime_dir, f"{APP_ID}-siw")
    return path


def connect(path):
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        peer.connect(path)
    except OSError:
        peer.close()
        raise
    return peer


def header(dw_data, cb_data):
    return struct.pack("<QI", dw_data, cb_data)


def read_until_closed(peer, timeout=30):
    """Everything the program sends before it closes the connection."""
    peer.settimeout(timeout)
    received = b""
    while True:
        try:
            chunk = peer.recv(4096)
        except ConnectionResetError:
            return received
        if not chunk:
            return received
        received += chunk


def closed_by_program(peer):
    readable, _, _ = select.select([peer], [], [], 0)
    if not readable:
        return False
    try:
        return peer.recv(1, socket.MSG_PEEK) == b""
    except ConnectionResetError:
        return True


class StallingPeers:
    """Peers that connect to the second-launch socket and then never finish
    their message: one that sends nothing, one that announces more data than
    it sends. A thread replaces each one the program drops at once, so
    stalled peers are connected at every moment of a test, however long its
    steps take."""

    KINDS = {
        "silent": b"",
        "announces more than it sends": header(SECOND_LAUNCH_MESSAGE, 4096) + b"/tmp|velmora",
    }

    def __init__(self, path):
        self.path = path
        self.dropped = {kind: 0 for kind in self.KINDS}
        self.peers = {kind: self._open(kind) for kind in self.KINDS}
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._keep_connected, daemon=True)
        self.thread.start()

    def _open(self, kind):
        peer = connect(self.path)
        peer.sendall(self.KINDS[kind])
        return peer

    def _keep_connected(self):
        while not self.stopping.wait(0.05):
            for kind, peer in list(self.peers.items()):
                if closed_by_program(peer):
                    peer.close()
                    self.dropped[kind] += 1
                    try:
                        self.peers[kind] = self._open(kind)
                    except OSError:
                        return  # The program has ended.

    def stop(self):
        self.stopping.set()
        self.thread.join(timeout=10)
        for peer in self.peers.values():
            peer.close()


class StagingFaultTest(E2ETestCase):
    def test_update_into_a_full_then_read_only_temporary_folder_fails_in_a_dialog(self):
        package, signature = update.build_package(self.root, "5.6.0")
        tmp = SmallFileSystem(self, os.path.join(self.root, "tmp"))
        # Nothing new for the background check, so only the tray's checks offer.
        self.server.set_mode({"manifest_status": 204})
        self.server.start()
        # A short root: the accessibility bus's socket lives in the runtime folder.
        program = self.program({"TMPDIR": tmp.path}, root=tempfile.mkdtemp(prefix="u", dir=WORK))
        program.env.pop("NO_AT_BRIDGE", None)
        program.start()
        program.wait_main_window()
        self.tray_watcher.wait_registration(program)
        wait_for(lambda: "/downloads/latest.json" in self.server.update_paths(), 30,
                 message="the background update check")
        archive, archive_signature = signed_archive(self.root, package)
        files = {update.PACKAGE_PATH: package, ARCHIVE_PATH: archive}
        self.server.set_mode({"manifest": update.manifest("5.6.0", signature), "files": files})

        tmp.fill()
        self.assertEqual(self.accept_offer_and_read_the_failure(program),
                         "A atualiza\u00e7\u00e3o falhou: No space left on device")
        # The half-written package and its folder went with the failure.
        self.assertEqual(tmp.files(), [FILLER])

        # Room for the archive's first file but not for the package after it:
        # the partly unpacked folder goes too.
        os.unlink(os.path.join(tmp.path, FILLER))
        tmp.fill(room=4096)
        self.server.set_mode({"manifest": update.manifest("5.6.0", archive_signature,
                                                          path=ARCHIVE_PATH), "files": files})
        self.assertEqual(self.accept_offer_and_read_the_failure(program),
                         "A atualiza\u00e7\u00e3o falhou: No space left on device")
        self.assertEqual(tmp.files(), [FILLER])

        tmp.make_read_only()
        self.server.set_mode({"manifest": update.manifest("5.6.0", signature), "files": files})
        self.assertEqual(self.accept_offer_and_read_the_failure(program),
                         "A atualiza\u00e7\u00e3o falhou: Read-only file system")
        self.assertEqual(tmp.files(), [FILLER])

        # Every package was downloaded and verified; none was handed over.
        self.assertEqual(self.server.update_paths().count(update.PACKAGE_PATH), 2)
        self.assertEqual(self.server.update_paths().count(ARCHIVE_PATH), 1)
        self.assertEqual(program.opened_urls(), [])
        # The program goes on: its window hides and the tray brings it back.
        program.request_close()
        wait_for(lambda: not program.is_mapped(), 30, message="the window to hide")
        TrayItem(program).call("Activate", 10, 10)
        wait_for(program.is_mapped, 10, message="the window to show after a left click")
        self.assertTrue(program.running())

    def accept_offer_and_read_the_failure(self, program):
        TrayItem(program).choose(update.UPDATE)
        (offer,) = wait_for(lambda: (lambda d: d if len(d) == 1 else None)(
            update.program_dialogs(program)), 30, interval=0.3, message="the offer")
        self.assertEqual(offer.title, update.OFFER_TITLE)
        # Return answers with the default button, "Atualizar".
        offer.key("Return")

        def failure_dialog():
            dialogs = update.program_dialogs(program)
            return dialogs if dialogs and dialogs[0].title == "Atualiza\u00e7\u00e3o" else None
        (failure,) = wait_for(failure_dialog, 30, interval=0.3, message="the error dialog")
        self.assertEqual(failure.kind, "Error")
        text = failure.text
        failure.key("Return")
        wait_for(lambda: not update.program_dialogs(program) and
                 len(program.visible_windows()) == 1, 10, message="the dialog to close")
        return text


class ConfigFaultTest(E2ETestCase):
    # A layout the program never writes, so any rewrite of the file shows.
    PREVIOUS = json.dumps({"main": {"width": 1100, "height": 650, "x": 100, "y": 50,
                                    "prev_x": 100, "prev_y": 50, "maximized": False,
                                    "visible": True, "decorated": True, "fullscreen": False}},
                          separators=(",", ":"))

    def start_on_a_small_config_folder(self):
        program = self.program()
        folder = SmallFileSystem(self, os.path.join(program.config_home, APP_ID), size="64k")
        self.state = os.path.join(folder.path, ".window-state.json")
        with open(self.state, "w") as f:
            f.write(self.PREVIOUS)
        return program, folder

    def run_until_restored(self, program):
        program.start()
        program.wait_main_window()
        # The previous file was read: the window has its size and place.
        wait_for(lambda: program.geometry() == {"X": 100, "Y": 50, "WIDTH": 1100, "HEIGHT": 650},
                 10, message="the restored geometry")

    def state_text(self):
        with open(self.state) as f:
            return f.read()

    def test_read_only_config_folder_at_exit_keeps_the_previous_file(self):
        program, folder = self.start_on_a_small_config_folder()
        folder.make_read_only()
        self.server.start()
        self.run_until_restored(program)
        program.stop()
        self.assertEqual(program.process.returncode, 0)
        self.assertEqual(self.state_text(), self.PREVIOUS)
        self.assertEqual(folder.files(), [".window-state.json"])

    def test_full_config_folder_at_exit_keeps_the_previous_file_and_no_copy(self):
        program, folder = self.start_on_a_small_config_folder()
        folder.fill()
        self.server.start()
        self.run_until_restored(program)
        self.tray_watcher.wait_registration(program)
        try:
            TrayItem(program).choose(QUIT)
        except Exception:
            # The process may end before its answer to the click gets out.
            pass
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.state_text(), self.PREVIOUS)
        self.assertEqual(folder.files(), [".window-state.json", FILLER])

        # With room again the same exit rewrites the file, so the one above
        # was tried and refused.
        os.unlink(os.path.join(folder.path, FILLER))
        again = self.program(root=program.root)
        self.run_until_restored(again)
        again.stop()
        self.assertEqual(again.process.returncode, 0)
        text = self.state_text()
        self.assertNotEqual(text, self.PREVIOUS)
        self.assertEqual(json.loads(text)["main"]["width"], 1100)
        self.assertEqual(folder.files(), [".window-state.json"])


class LaunchFaultTest(E2ETestCase):
    def start_hidden(self):
        self.server.start()
        program = self.program().start()
        program.wait_main_window()
        # Closing hides the window only while the tray shows the icon.
        self.tray_watcher.wait_registration(program)
        program.request_close()
        wait_for(lambda: not program.is_mapped(), 30, message="the window to hide")
        return program

    def test_second_launch_while_the_first_is_still_starting(self):
        self.server.start()
        first = self.program().start()
        path = second_launch_socket(first)

        def listening():
            try:
                connect(path).close()
                return True
            except OSError:
                return False
        wait_for(listening, 30, interval=0.01, message="the first launch to listen")
        self.assertEqual(first.visible_windows(), [], "the first launch had already started")

        second = self.program(root=first.root).start("--abrir", "a|b")
        self.assertEqual(second.wait_exit(), 0)
        first.wait_main_window()
        time.sleep(1)
        self.assertEqual(len(first.visible_windows()), 1)
        self.assertTrue(first.running())

    def test_misbehaving_peers_leave_the_program_responsive(self):
        program = self.start_hidden()
        path = second_launch_socket(program)
        stalling = StallingPeers(path)
        self.addCleanup(stalling.stop)

        # Each of these is refused: the program closes the connection without
        # an answer and shows nothing.
        garbage = {
            "text": b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n",
            "message cut short": header(SECOND_LAUNCH_MESSAGE, 64) + b"/tmp|velmora",
            "huge cbData": header(SECOND_LAUNCH_MESSAGE, 0xFFFFFFFF),
            "huge activation token": header(SECOND_LAUNCH_MESSAGE, 2) + b"|\0"
                                     + struct.pack("<I", 0xFFFFFFFF),
        }
        for name, data in garbage.items():
            with self.subTest(name), connect(path) as peer:
                try:
                    peer.sendall(data)
                    peer.shutdown(socket.SHUT_WR)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # Refused before all of it was read.
                self.assertEqual(read_until_closed(peer), b"")

        # A well-formed message of another kind is answered and ignored.
        with connect(path) as peer:
            peer.sendall(header(0x0BADF00D, 6) + b"\xff\xfe|\xc3(\0")
            peer.shutdown(socket.SHUT_WR)
            self.assertEqual(read_until_closed(peer), struct.pack("<q", 1))

        # The main thread answers the bus, and nothing above showed the window.
        self.assertIn("Menu", TrayItem(program).properties())
        self.assertFalse(program.is_mapped())

        # A real launch gets through beside the stalled peers.
        second = self.program(root=program.root).start()
        self.assertEqual(second.wait_exit(), 0)
        wait_for(program.is_mapped, 10, message="the window to show for the launch")

        # Stalled peers do not hold their place for ever.
        wait_for(lambda: all(count > 0 for count in stalling.dropped.values()), 60,
                 message="the program to drop the stalled peers")
        self.assertTrue(program.running())
