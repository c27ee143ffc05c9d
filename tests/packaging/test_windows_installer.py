"""The Windows setup program under wine, driven by the command lines that the
update client and a user give it: a passive installation, an update over a
running copy that starts the program again with its arguments, and the
uninstaller.

The copy the update finds running is the real velmora-ia.exe of the Windows
build (VELMORA_WIN_BUILD_DIR): under wine, with no WebView2 runtime, it stays
up on its missing-runtime dialog while it holds its single-instance objects.
The version the update brings is a stand-in built here, which records every
start (so the relaunch's command line and folder can be read back) and holds
the same single-instance objects, made the same way as the program's."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

import pe_version

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ["VELMORA_BUILD_DIR"]
APP_ID = "com.solvaren.velmoraia"
PREFIX = os.environ.get("VELMORA_WINEPREFIX", "/var/cache/velmora-ia/wineprefix-packaging-test")
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APP_ID}"
WEBVIEW2_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# Relaunch arguments, one with a space and a slash, and the command line the
# relaunched program must get them in (quoted as the update client quotes).
RELAUNCH_ARGS = ["--abrir", "C:\\pasta com espaço\\a/b"]
RELAUNCH_COMMAND_LINE = '--abrir "C:\\pasta com espaço\\a/b"'
# The title of the program's missing-runtime dialog.
MISSING_RUNTIME_TITLE = "Error"
# A first start of the real program in a cold prefix on a loaded machine.
PROGRAM_START_DEADLINE = 300


def windows_build():
    """The Windows build: VELMORA_WIN_BUILD_DIR (taken from the project's root
    when relative), or build-win beside this build."""
    folder = os.environ.get("VELMORA_WIN_BUILD_DIR")
    if folder:
        return os.path.join(ROOT, folder)
    return os.path.join(os.path.dirname(BUILD), "build-win")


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
        build = windows_build()
        cls.program = os.path.join(build, "velmora-ia.exe")
        cls.probe = os.path.join(build, "tests", "win", "velmora_win_probe.exe")
        for path in (cls.program, cls.probe):
            if not os.path.isfile(path):
                raise AssertionError(f"{path} is missing: build the Windows edition first "
                                     "(scripts/build-windows.sh, VELMORA_WIN_BUILD_DIR)")
        cls.work = tempfile.mkdtemp(prefix="velmora-nsis-")
        cls.standin = os.path.join(cls.work, "velmora-ia.exe")
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O2", "-static", "-municode",
                        "-mwindows", "-Wall", "-Wextra", "-Werror", "-o", cls.standin,
                        os.path.join(ROOT, "tests", "packaging", "standin.cpp"),
                        "-lshell32", "-lole32", "-luuid"], check=True)
        cls.bootstrapper = BootstrapperServer(cls.standin)
        cls.setups = {}
        # 5.5.4 carries the real program (and its WebView2 loader), 5.5.5 the
        # stand-in.
        for version, program in (("5.5.4", cls.program), ("5.5.5", cls.standin)):
            out = subprocess.run([os.path.join(ROOT, "scripts", "package-windows.sh"), program,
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
            try:
                result = subprocess.run(["wine", *args], env=self.env, stdout=output,
                                        stderr=subprocess.STDOUT, text=True, timeout=timeout)
            except subprocess.TimeoutExpired:
                output.seek(0)
                raise self.failureException(
                    f"wine {args} did not end within {timeout} s: {output.read()[-2000:]}") from None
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

    def dialogs_shown(self, title):
        """How many dialogs with this title are on the screen."""
        out = self.wine(self.probe, "count", title).stdout
        return int(out.strip() or 0)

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
        self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "WebView2Loader.dll")))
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

        # The installed program runs, with the user's data beside it: with
        # no runtime it stays on its missing-runtime dialog, its
        # single-instance objects held. The runtime is there by the update.
        windows_dir = self.windows_install_dir()
        running = subprocess.Popen(["wine", os.path.join(self.install_dir, "velmora-ia.exe")],
                                   env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.programs.append(running)
        wait_for(lambda: self.dialogs_shown(MISSING_RUNTIME_TITLE) == 1, PROGRAM_START_DEADLINE,
                 "the installed program's missing-runtime dialog")
        os.makedirs(self.data_dir, exist_ok=True)
        state = os.path.join(self.data_dir, ".window-state.json")
        with open(state, "w") as f:
            f.write('{"main": {"width": 900}}')
        self.wine("reg", "add", WEBVIEW2_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "120.0.2210.91", "/f")

        # The update, started as the update client starts it.
        result = self.wine(self.setups["5.5.5"], "/P", "/UPDATE", "/R", "/ARGS", *RELAUNCH_ARGS)
        self.assertEqual(result.returncode, 0)
        self.assertIsNotNone(wait_for(lambda: running.poll() is not None, 30,
                                      "the running copy to be closed"))
        self.assertEqual(self.dialogs_shown(MISSING_RUNTIME_TITLE), 0)
        self.assertEqual(self.registry_value(UNINSTALL_KEY, "DisplayVersion"), "5.5.5")
        with open(os.path.join(self.install_dir, "velmora-ia.exe"), "rb") as installed, \
                open(self.standin, "rb") as update:
            self.assertEqual(installed.read(), update.read())
        (relaunched,) = wait_for(lambda: (lambda r: r if len(r) == 1 else None)(self.program_runs()),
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

        # The uninstaller, while the relaunched copy runs (the stand-in's
        # window, made as the program's is, is what it must find).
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


class WindowsVersionResourceTest(unittest.TestCase):
    """The numbers of the program's version resource, which Explorer shows,
    follow the version that is built, as its texts do."""

    # Every number different, with the pre-release and build parts that the
    # numbers leave out.
    VERSION = "5.6.7-rc.2+build.9"

    def test_a_release_shows_its_own_version_in_numbers_and_text(self):
        # Built in the release round trip's Windows tree, which that test
        # builds again for its own versions: whichever runs second only
        # rebuilds what the version and key reach.
        tree = os.path.join(BUILD, "release-round-trip-windows")
        with tempfile.TemporaryFile("w+") as log:
            built = subprocess.run(["bash", os.path.join(ROOT, "scripts", "build-windows.sh"),
                                    "-DVELMORA_BUILD_TESTS=OFF",
                                    f"-DVELMORA_VERSION_OVERRIDE={self.VERSION}"],
                                   cwd=ROOT, env=dict(os.environ, VELMORA_WIN_BUILD_DIR=tree),
                                   stdout=log, stderr=subprocess.STDOUT)
            log.seek(0)
            self.assertEqual(built.returncode, 0, log.read()[-4000:])
        version = pe_version.read_version(os.path.join(tree, "velmora-ia.exe"))
        self.assertEqual(version["file_version"], "5.6.7.0")
        self.assertEqual(version["product_version"], "5.6.7.0")
        self.assertEqual(version["strings"]["FileVersion"], self.VERSION)
        self.assertEqual(version["strings"]["ProductVersion"], self.VERSION)

    def test_the_numbers_of_each_version_and_the_versions_a_build_refuses(self):
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "numbers.cmake")
            with open(script, "w") as f:
                f.write("set(PROJECT_VERSION 5.5.4)\n"
                        f'include("{ROOT}/cmake/BuildSettings.cmake")\n'
                        'message(NOTICE "${VELMORA_VERSION_MAJOR}.${VELMORA_VERSION_MINOR}.'
                        '${VELMORA_VERSION_PATCH}")\n')

            def configure(version):
                return subprocess.run(["cmake", f"-DVELMORA_VERSION_OVERRIDE={version}", "-P",
                                       script], capture_output=True, text=True)

            for version, numbers in (("", "5.5.4"), ("5.5.5", "5.5.5"),
                                     ("0.0.0-0a.1+001", "0.0.0"), ("65535.10.200", "65535.10.200")):
                with self.subTest(version=version):
                    result = configure(version)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr.strip(), numbers)
            for version, reason in (("5.5", "is not a Semantic Versioning version"),
                                    ("v5.5.5", "is not a Semantic Versioning version"),
                                    ("05.5.5", "is not a Semantic Versioning version"),
                                    ("5.5.5-", "is not a Semantic Versioning version"),
                                    ("5.5.5-rc.01", "is not a Semantic Versioning version"),
                                    ("5.5.5+a..b", "is not a Semantic Versioning version"),
                                    ("5.65536.0", "has a number above 65535"),
                                    ("99999999999999999999.0.0", "has a number above 65535")):
                with self.subTest(version=version):
                    result = configure(version)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(f'"{version}" {reason}', " ".join(result.stderr.split()))


if __name__ == "__main__":
    unittest.main()
