"""The Windows setup program under wine, driven by the command lines that the
update client and a user give it: a passive installation, an update over a
running copy that starts the program again with its arguments, and the
uninstaller. A stand-in program built here takes velmora-ia.exe's place: it
records every start and holds the program's single-instance objects."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
APP_ID = "com.solvaren.velmoraia"
PREFIX = os.environ.get("VELMORA_WINEPREFIX", "/var/cache/velmora-ia/wineprefix-packaging-test")
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APP_ID}"
WEBVIEW2_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# Relaunch arguments, one with a space and a slash, and the command line the
# relaunched program must get them in (quoted as the update client quotes).
RELAUNCH_ARGS = ["--abrir", "C:\\pasta com espaço\\a/b"]
RELAUNCH_COMMAND_LINE = '--abrir "C:\\pasta com espaço\\a/b"'


def wait_for(condition, timeout=60.0, message="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(0.2)


class BootstrapperServer:
    """Serves the stand-in as the WebView2 bootstrapper on loopback and
    counts the requests for it."""

    def __init__(self, payload):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.requests.append(self.path)
                with open(payload, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/bootstrapper.exe"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class WindowsInstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-nsis-")
        cls.standin = os.path.join(cls.work, "velmora-ia.exe")
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O2", "-static", "-municode",
                        "-mwindows", "-Wall", "-Wextra", "-Werror", "-o", cls.standin,
                        os.path.join(ROOT, "tests", "packaging", "standin.cpp"),
                        "-lshell32", "-lole32", "-luuid"], check=True)
        cls.bootstrapper = BootstrapperServer(cls.standin)
        cls.setups = {}
        for version in ("5.5.4", "5.5.5"):
            out = subprocess.run([os.path.join(ROOT, "scripts", "package-windows.sh"), cls.standin,
                                  cls.work, "--version", version,
                                  "--webview2-url", cls.bootstrapper.url],
                                 check=True, capture_output=True, text=True).stdout
            cls.setups[version] = out.strip()
        cls.display = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                        "-screen", "0", "1024x768x24"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = cls.display.stdout.readline().decode().strip()
        cls.env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", DISPLAY=f":{number}",
                       # No wine-mono or wine-gecko prompts: nothing here needs them.
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        os.makedirs(os.path.dirname(PREFIX), exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=cls.env, check=True, capture_output=True)
        users = os.path.join(PREFIX, "drive_c", "users")
        (cls.user,) = [u for u in os.listdir(users) if u not in ("Public", "public")]
        cls.home = os.path.join(users, cls.user)
        cls.install_dir = os.path.join(cls.home, "AppData", "Local", "Programs", "VELMORA IA")
        cls.data_dir = os.path.join(cls.home, "AppData", "Roaming", APP_ID)
        cls.shortcut = os.path.join(cls.home, "AppData", "Roaming", "Microsoft", "Windows",
                                    "Start Menu", "Programs", "VELMORA IA.lnk")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env)
        subprocess.run(["wineserver", "-w"], env=cls.env)
        cls.display.terminate()
        cls.display.wait()
        cls.bootstrapper.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        # The prefix is kept between runs (creating one costs a minute): wipe
        # what an earlier run installed.
        subprocess.run(["wineserver", "-k"], env=self.env)
        subprocess.run(["wineserver", "-w"], env=self.env)
        for path in (self.install_dir, self.data_dir):
            shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(self.shortcut):
            os.unlink(self.shortcut)
        for key in (UNINSTALL_KEY, WEBVIEW2_KEY):
            self.wine("reg", "delete", key, "/f", check=False)
        self.bootstrapper.requests.clear()
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            if program.poll() is None:
                program.kill()
                program.wait()

    def wine(self, *args, check=True, timeout=180):
        # Output to a file, not a pipe: a program the command starts (the
        # relaunched one) would hold a pipe open after the command ended.
        with tempfile.TemporaryFile("w+") as output:
            result = subprocess.run(["wine", *args], env=self.env, stdout=output,
                                    stderr=subprocess.STDOUT, text=True, timeout=timeout)
            output.seek(0)
            result.stdout = output.read()
        if check and result.returncode != 0:
            self.fail(f"wine {args} ended with {result.returncode}: {result.stdout[-2000:]}")
        return result

    def registry_value(self, key, name):
        out = self.wine("reg", "query", key, "/v", name, check=False).stdout
        for line in out.splitlines():
            fields = line.split(None, 2)
            if len(fields) == 3 and fields[0] == name:
                return fields[2].strip()
        return None

    def runs(self):
        """Every start of the stand-in: (exe, working folder, command line)."""
        path = os.path.join(self.data_dir, "standin-runs.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]

    def program_runs(self):
        return [r for r in self.runs() if r[0].lower().endswith("\\velmora-ia.exe")]

    def bootstrapper_runs(self):
        return [r for r in self.runs() if not r[0].lower().endswith("\\velmora-ia.exe")]

    def windows_install_dir(self):
        return self.registry_value(UNINSTALL_KEY, "InstallLocation")

    def test_passive_install_then_update_over_a_running_copy_then_uninstall(self):
        # A passive installation on a machine without the WebView2 runtime.
        self.assertEqual(self.wine(self.setups["5.5.4"], "/P").returncode, 0)
        self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "velmora-ia.exe")))
        self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "uninstall.exe")))
        self.assertTrue(os.path.isfile(self.shortcut))
        self.assertEqual(self.registry_value(UNINSTALL_KEY, "DisplayVersion"), "5.5.4")
        self.assertEqual(self.registry_value(UNINSTALL_KEY, "Publisher"), "Solvaren")
        # It fetched the bootstrapper and ran it silently; it did not start
        # the program, as nobody asked it to.
        self.assertEqual(self.bootstrapper.requests, ["/bootstrapper.exe"])
        (bootstrapper,) = self.bootstrapper_runs()
        self.assertTrue(bootstrapper[2].endswith("/silent /install"), bootstrapper)
        self.assertEqual(self.program_runs(), [])

        # The installed program runs (in the notification area) with the
        # user's data beside it; the runtime is there by now.
        windows_dir = self.windows_install_dir()
        running = subprocess.Popen(["wine", os.path.join(self.install_dir, "velmora-ia.exe")],
                                   env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.programs.append(running)
        wait_for(lambda: len(self.program_runs()) == 1, message="the installed program")
        state = os.path.join(self.data_dir, ".window-state.json")
        with open(state, "w") as f:
            f.write('{"main": {"width": 900}}')
        self.wine("reg", "add", WEBVIEW2_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "120.0.2210.91", "/f")

        # The update, started as the update client starts it.
        result = self.wine(self.setups["5.5.5"], "/P", "/UPDATE", "/R", "/ARGS", *RELAUNCH_ARGS)
        self.assertEqual(result.returncode, 0)
        self.assertIsNotNone(wait_for(lambda: running.poll() is not None, 30,
                                      "the running copy to be closed"))
        self.assertEqual(self.registry_value(UNINSTALL_KEY, "DisplayVersion"), "5.5.5")
        (_, relaunched) = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(self.program_runs()),
                                   message="the program to start again")
        exe, cwd, command_line = relaunched
        self.assertEqual(exe.lower(), windows_dir.lower() + "\\velmora-ia.exe")
        self.assertEqual(cwd.rstrip("\\").lower(), windows_dir.lower())
        self.assertTrue(command_line.endswith(" " + RELAUNCH_COMMAND_LINE), command_line)
        with open(state) as f:
            self.assertEqual(f.read(), '{"main": {"width": 900}}')
        # With the runtime found, nothing was fetched.
        self.assertEqual(self.bootstrapper.requests, ["/bootstrapper.exe"])
        self.assertEqual(len(self.bootstrapper_runs()), 1)

        # The uninstaller, while the relaunched copy runs.
        self.wine(os.path.join(self.install_dir, "uninstall.exe"), "/S")
        wait_for(lambda: not os.path.exists(self.install_dir), message="the program folder to go")
        wait_for(lambda: self.registry_value(UNINSTALL_KEY, "DisplayName") is None,
                 message="the uninstall entry to go")
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertTrue(os.path.exists(state))

    def test_silent_update_in_place_keeps_a_removed_shortcut_removed(self):
        self.wine("reg", "add", WEBVIEW2_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "120.0.2210.91", "/f")
        self.assertEqual(self.wine(self.setups["5.5.4"], "/S").returncode, 0)
        self.assertTrue(os.path.isfile(self.shortcut))
        os.unlink(self.shortcut)
        # Silent, without /R: nothing starts; /UPDATE leaves the shortcuts as
        # the user left them.
        self.assertEqual(self.wine(self.setups["5.5.5"], "/S", "/UPDATE").returncode, 0)
        self.assertEqual(self.registry_value(UNINSTALL_KEY, "DisplayVersion"), "5.5.5")
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertEqual(self.program_runs(), [])
        self.assertEqual(self.bootstrapper.requests, [])


if __name__ == "__main__":
    unittest.main()
