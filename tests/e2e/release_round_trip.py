"""The whole release round trip: scripts/release.sh makes version N and
version N + 1 with a key of this run's own; version N, unpacked from its
Debian package, finds N + 1 published under /downloads/ on the fixture
Workspace, offers it with its notes and hands exactly the released package to
the desktop's package installer. A package changed after signing, or a
manifest that announces another version than the one signed, is refused.

Run by itself (it builds the program twice, incrementally after the first
time, in <build>/release-round-trip):
    tests/e2e/run.sh BUILD_DIR -p release_round_trip.py"""

import base64
import json
import os
import shutil
import subprocess
import tempfile
import urllib.parse

from harness import APP_ID, BIN, HOST, WORK, E2ETestCase, screenshot, wait_for
from test_update import OFFER_TITLE, offer_text, program_dialogs, wait_error_dialog

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERSION_N = "5.5.4"
VERSION_NEXT = "5.5.5"
NOTES = "Corre\u00e7\u00f5es de estabilidade.\nNovo painel <b>Projetos</b> & mais."
FAILED = "A atualiza\u00e7\u00e3o falhou: "


RELEASE_BUILD = os.path.join(os.path.dirname(BIN), "release-round-trip")
WINDOWS_FILES = ("velmora-ia.exe", "WebView2Loader.dll")


def release(key, version, out, notes=None):
    command = [os.path.join(ROOT, "scripts", "release.sh"), "--key", key,
               "--base-url", f"https://{HOST}/downloads/", "--out", out, "--version", version]
    if notes:
        command += ["--notes", notes]
    env = dict(os.environ, VELMORA_RELEASE_BUILD_DIR=RELEASE_BUILD)
    subprocess.run(command, check=True, env=env, stdin=subprocess.DEVNULL)


def tampered_copies(release, package, root):
    """Copies of a release in `root`, each changed as an attacker would: the
    package changed after signing, or the manifest announcing another version.
    Yields the case's name, its folder, the version then offered and the update
    client's error."""
    def changed_package(folder):
        with open(os.path.join(folder, package), "ab") as f:
            f.write(b"\0")

    def other_version(folder):
        manifest = os.path.join(folder, "latest.json")
        with open(manifest, encoding="utf-8") as f:
            text = f.read()
        with open(manifest, "w", encoding="utf-8") as f:
            f.write(text.replace(f'"version": "{VERSION_NEXT}"', '"version": "5.5.6"'))

    cases = [
        (changed_package, VERSION_NEXT, "The signature verification failed"),
        (other_version, "5.5.6",
         f"The update was signed for version {VERSION_NEXT} but the update endpoint "
         "announced version 5.5.6. The endpoint response may have been tampered with to "
         "force installing a different release."),
    ]
    for tamper, announced, error in cases:
        folder = os.path.join(root, tamper.__name__)
        shutil.copytree(release, folder)
        tamper(folder)
        yield tamper.__name__, folder, announced, error


class Releases:
    """Versions N and N + 1, released once per run with a key of the run's
    own, for every test class here."""

    _made = None

    @classmethod
    def get(cls):
        if cls._made is None:
            cls._made = cls()
        return cls._made

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="releases-", dir=WORK)
        self.key = os.path.join(self.folder, "teste.key")
        self.public_key = os.path.join(self.folder, "teste.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", self.public_key, "-s", self.key],
                       check=True, capture_output=True)
        notes = os.path.join(self.folder, "notas.txt")
        with open(notes, "w", encoding="utf-8") as f:
            f.write(NOTES + "\n")
        self.release_n = os.path.join(self.folder, "n")
        self.release_next = os.path.join(self.folder, "next")
        release(self.key, VERSION_N, self.release_n)
        # Both releases are built in one Windows build tree: keep what
        # version N's setup program carries before N + 1 replaces it.
        self.windows_n = self.keep_windows_files("windows-n")
        release(self.key, VERSION_NEXT, self.release_next, notes)
        self.windows_next = self.keep_windows_files("windows-next")

    def keep_windows_files(self, name):
        kept = os.path.join(self.folder, name)
        os.makedirs(kept)
        # The setup program carries the loader when the build has it beside
        # the program, as it does once the program uses the web view.
        for file in WINDOWS_FILES:
            built = os.path.join(RELEASE_BUILD + "-windows", file)
            if os.path.exists(built):
                shutil.copy(built, kept)
        return kept


class ReleaseRoundTripTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        releases = Releases.get()
        cls.releases = releases.folder
        cls.release_n = releases.release_n
        cls.release_next = releases.release_next
        # Version N as a user has it: unpacked from its package.
        cls.installed = os.path.join(cls.releases, "instalado")
        if not os.path.isdir(cls.installed):
            (package,) = [f for f in os.listdir(cls.release_n) if f.endswith(".deb")]
            subprocess.run(["dpkg-deb", "-x", os.path.join(cls.release_n, package),
                            cls.installed], check=True)
        cls.package_next = os.path.join(cls.release_next, f"velmora-ia_{VERSION_NEXT}_amd64.deb")

    def start_version_n(self, downloads):
        self.server.set_mode({"downloads_folder": downloads})
        self.server.start()
        self.tmp = tempfile.mkdtemp(prefix="tmp", dir=self.root)
        share = os.path.join(self.installed, "usr", "share")
        program = self.program({"TMPDIR": self.tmp, "XDG_DATA_DIRS": f"{share}:/usr/share"},
                               root=tempfile.mkdtemp(prefix="r", dir=WORK),
                               binary=os.path.join(self.installed, "usr", "bin", "velmora-ia"))
        # The accessibility bridge on, so the dialogs can be read.
        program.env.pop("NO_AT_BRIDGE", None)
        program.start()
        program.wait_main_window()
        return program

    def accept_offer(self, program):
        (dialog,) = wait_for(lambda: program_dialogs(program) or None, 30, interval=0.3,
                             message="the update offer")
        self.assertEqual(dialog.title, OFFER_TITLE)
        self.assertEqual(dialog.text, offer_text(VERSION_NEXT, NOTES))
        screenshot("release-round-trip-offer")
        dialog.key("Return")

    def test_version_n_installs_the_released_package_byte_for_byte(self):
        program = self.start_version_n(self.release_next)
        # The window carries the names its desktop file and icon are known by.
        wm_class = subprocess.run(["xprop", "-id", str(program.window), "WM_CLASS"],
                                  capture_output=True, text=True).stdout
        self.assertIn(f'"{APP_ID}", "{APP_ID}"', wm_class)
        with open(os.path.join(self.installed, "usr", "share", "applications",
                               f"{APP_ID}.desktop")) as f:
            self.assertIn(f"StartupWMClass={APP_ID}\n", f.read())
        icon = subprocess.run(["xprop", "-id", str(program.window), "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout
        self.assertIn("Icon (", icon)

        self.accept_offer(program)
        self.assertEqual(program.wait_exit(), 0)
        (opened,) = wait_for(program.opened_urls, 10, message="the package handler")
        path = urllib.parse.unquote(urllib.parse.urlsplit(opened).path) \
            if opened.startswith("file:") else opened
        with open(path, "rb") as staged, open(self.package_next, "rb") as released:
            self.assertEqual(staged.read(), released.read())

    def test_the_manifest_offers_both_platforms_each_signed_for_its_version(self):
        with open(os.path.join(self.release_next, "latest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["version"], VERSION_NEXT)
        self.assertEqual(manifest["notes"], NOTES)
        names = {"linux-x86_64": f"velmora-ia_{VERSION_NEXT}_amd64.deb",
                 "windows-x86_64": f"velmora-ia_{VERSION_NEXT}_x64-setup.exe"}
        self.assertEqual(set(manifest["platforms"]), set(names))
        for platform, name in names.items():
            with self.subTest(platform):
                entry = manifest["platforms"][platform]
                self.assertEqual(entry["url"], f"https://{HOST}/downloads/{name}")
                package = os.path.join(self.release_next, name)
                with open(package + ".minisig", "rb") as f:
                    self.assertEqual(base64.b64decode(entry["signature"]), f.read())
                verified = subprocess.run(
                    ["minisign", "-V", "-p", os.path.join(self.releases, "teste.pub"),
                     "-m", package], capture_output=True, text=True)
                self.assertEqual(verified.returncode, 0, verified.stderr)
                self.assertIn(f"version:{VERSION_NEXT}", verified.stdout)

    def test_a_changed_package_or_another_announced_version_is_refused(self):
        for name, folder, announced, error in tampered_copies(
                self.release_next, os.path.basename(self.package_next), self.root):
            with self.subTest(name):
                program = self.start_version_n(folder)
                (dialog,) = wait_for(lambda: program_dialogs(program) or None, 30, interval=0.3,
                                     message="the update offer")
                self.assertEqual(dialog.text, offer_text(announced, NOTES))
                dialog.key("Return")

                failure = wait_error_dialog(program)
                self.assertEqual(failure.text, FAILED + error)
                screenshot(f"release-round-trip-{name}")
                self.assertTrue(program.running())
                self.assertEqual(program.opened_urls(), [])
                self.assertEqual(os.listdir(self.tmp), [])
                program.stop()
                self.server.stop()


# The Windows edition -----------------------------------------------------------


def windows_build():
    """The Windows build with the update driver: VELMORA_WIN_BUILD_DIR (taken
    from the project's root when relative), or build-win beside this build."""
    folder = os.environ.get("VELMORA_WIN_BUILD_DIR")
    if folder:
        return os.path.join(ROOT, folder)
    return os.path.join(os.path.dirname(os.path.dirname(BIN)), "build-win")


WINE_RUN = os.path.join(ROOT, "scripts", "wine-run")
WINE_ENV = os.path.join(ROOT, "scripts", "wine-env.sh")
SETUP_NEXT = f"velmora-ia_{VERSION_NEXT}_x64-setup.exe"
MISSING_RUNTIME_TITLE = "Error"
MISSING_RUNTIME_EXIT = 101
WINE_DEADLINE = 300


class WindowsReleaseRoundTripTest(E2ETestCase):
    """Version N's setup program installed in a wine prefix of this test's
    own; the program's update client (WinHTTP over TLS to the fixture
    Workspace, the signature check, the ShellExecuteW hand-off), driven as
    version N with the release key, updates that installation to N + 1."""

    tray_host = False

    @classmethod
    def setUpClass(cls):
        build = windows_build()
        cls.driver = os.path.join(build, "tests", "win", "velmora_win_update_driver.exe")
        cls.probe = os.path.join(build, "tests", "win", "velmora_win_probe.exe")
        for program in (cls.driver, cls.probe):
            if not os.path.isfile(program):
                raise AssertionError(f"{program} is missing: build the Windows edition first "
                                     "(scripts/build-windows.sh, VELMORA_WIN_BUILD_DIR)")
        cls.releases = Releases.get()
        with open(cls.releases.public_key, "rb") as f:
            cls.pubkey = base64.b64encode(f.read()).decode("ascii")
        # Kept with the build, as booting a prefix takes a while; each test
        # installs version N over whatever an earlier one left.
        cls.env = dict(os.environ,
                       VELMORA_WINEPREFIX=os.path.join(os.path.dirname(BIN),
                                                       "release-round-trip-wine"))
        cls.end_wine()
        # The first run boots the prefix.
        cls.wine("cmd.exe", "/c", "exit", "0")
        users = os.path.join(cls.env["VELMORA_WINEPREFIX"], "drive_c", "users")
        (user,) = [u for u in os.listdir(users) if u.lower() != "public"]
        cls.home = os.path.join(users, user)
        cls.install_dir = os.path.join(cls.home, "AppData", "Local", "Programs", "VELMORA IA")
        # The user's temporary folder (%TEMP%) in wine's prefixes.
        cls.temp = os.path.join(cls.home, "Temp")

    @classmethod
    def tearDownClass(cls):
        cls.end_wine()

    @classmethod
    def end_wine(cls):
        subprocess.run(["bash", "-c", 'source "$1" && velmora_wine_end', "_", WINE_ENV],
                       env=cls.env, check=True)

    @classmethod
    def wine(cls, *args, expect=0):
        # Output through a file: wine's own services, started by the first
        # program, would hold a pipe open long after it ended.
        with tempfile.TemporaryFile("w+b") as output:
            status = subprocess.run([WINE_RUN, *args], env=cls.env, stdout=output,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    timeout=WINE_DEADLINE).returncode
            output.seek(0)
            text = output.read().decode("utf-8", "replace")
        if expect is not None and status != expect:
            raise AssertionError(f"{args} ended with {status}, not {expect}: {text[-3000:]}")
        return status, text

    def setUp(self):
        super().setUp()
        self.end_wine()
        for name in os.listdir(self.temp) if os.path.isdir(self.temp) else []:
            if "-updater-" in name:
                shutil.rmtree(os.path.join(self.temp, name))
        # Version N, as a user has it: installed silently by its setup program.
        self.wine(os.path.join(self.releases.release_n, f"velmora-ia_{VERSION_N}_x64-setup.exe"),
                  "/S")
        self.assert_installed(self.releases.windows_n)

    def tearDown(self):
        self.end_wine()
        super().tearDown()

    def installed_differs(self, release_files):
        """The first of the program's files that is not installed exactly as
        the release built it (or installed when it built none), or None."""
        for name in WINDOWS_FILES:
            installed = os.path.join(self.install_dir, name)
            built = os.path.join(release_files, name)
            if os.path.exists(installed) != os.path.exists(built):
                return name
            if os.path.exists(built):
                with open(installed, "rb") as a, open(built, "rb") as b:
                    if a.read() != b.read():
                        return name
        return None

    def assert_installed(self, release_files):
        self.assertIsNone(self.installed_differs(release_files))

    def staging_folders(self):
        # Wine makes the temporary folder when something first asks for it.
        if not os.path.isdir(self.temp):
            return []
        return [name for name in os.listdir(self.temp) if "-updater-" in name]

    def run_driver(self, downloads, expect):
        # One server per run of the driver, each with its own folder.
        self.server.stop()
        self.server.set_mode({"downloads_folder": downloads})
        self.server.start()
        _, output = self.wine(self.driver, VERSION_N, self.pubkey, expect=expect)
        lines = [json.loads(line) for line in output.splitlines() if line.startswith("{")]
        return {key: value for line in lines for key, value in line.items()}

    def unix_path(self, windows_path):
        drive, _, rest = windows_path.partition(":\\")
        self.assertEqual(drive.upper(), "C", windows_path)
        return os.path.join(self.env["VELMORA_WINEPREFIX"], "drive_c", *rest.split("\\"))

    def test_windows_version_n_is_updated_by_the_released_setup_program(self):
        report = self.run_driver(self.releases.release_next, expect=0)
        self.assertEqual(report["offer"], {"version": VERSION_NEXT, "notes": NOTES,
                                           "url": f"https://{HOST}/downloads/{SETUP_NEXT}"})
        # The released setup program, staged under the name the client gives
        # it and started as the program starts it.
        launch = report["launch"]
        self.assertEqual(launch["parameters"], "/P /UPDATE /R /ARGS")
        staged = self.unix_path(launch["file"])
        self.assertEqual(os.path.basename(staged), f"VELMORA IA-{VERSION_NEXT}-installer.exe")
        self.assertEqual(os.path.dirname(os.path.dirname(staged)), self.temp)
        self.assertIn(os.path.basename(os.path.dirname(staged)), self.staging_folders())
        with open(staged, "rb") as a, \
                open(os.path.join(self.releases.release_next, SETUP_NEXT), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(self.server.update_paths(),
                         ["/downloads/latest.json", f"/downloads/{SETUP_NEXT}"])

        wait_for(lambda: self.installed_differs(self.releases.windows_next) is None,
                 WINE_DEADLINE, interval=0.5, message="N + 1 to replace the installed copy")
        # The setup program starts the program again, which finds no WebView2
        # runtime here: its dialog, and 101 once it is closed.
        wait_for(lambda: self.dialogs(MISSING_RUNTIME_TITLE) == 1, WINE_DEADLINE, interval=0.5,
                 message="the relaunched program's missing-runtime dialog")
        screenshot("release-round-trip-windows-relaunched")
        _, output = self.wine(self.probe, "press-wait", MISSING_RUNTIME_TITLE, "1")  # IDOK
        self.assertEqual(int(output.strip().splitlines()[-1]), MISSING_RUNTIME_EXIT)

    def dialogs(self, title):
        status, output = self.wine(self.probe, "count", title, expect=None)
        return int(output.strip().splitlines()[-1]) if status == 0 and output.strip() else 0

    def test_windows_a_changed_setup_program_or_another_version_is_refused(self):
        for name, folder, announced, error in tampered_copies(
                self.releases.release_next, SETUP_NEXT, self.root):
            with self.subTest(name):
                report = self.run_driver(folder, expect=4)
                self.assertEqual(report["offer"]["version"], announced)
                self.assertEqual(report["error"], error)
                # Downloaded, refused before anything was written or started.
                self.assertNotIn("launch", report)
                self.assertEqual(self.server.update_paths()[-1], f"/downloads/{SETUP_NEXT}")
                self.assertEqual(self.staging_folders(), [])
                self.assert_installed(self.releases.windows_n)
                self.assertEqual(self.dialogs(MISSING_RUNTIME_TITLE), 0)
