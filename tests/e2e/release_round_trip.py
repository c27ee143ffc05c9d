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
from test_update import OFFER_TITLE, offer_text, program_dialogs

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VERSION_N = "5.5.4"
VERSION_NEXT = "5.5.5"
NOTES = "Corre\u00e7\u00f5es de estabilidade.\nNovo painel <b>Projetos</b> & mais."
FAILED = "A atualiza\u00e7\u00e3o falhou: "


def release(key, version, out, notes=None):
    command = [os.path.join(ROOT, "scripts", "release.sh"), "--key", key,
               "--base-url", f"https://{HOST}/downloads/", "--out", out, "--version", version]
    if notes:
        command += ["--notes", notes]
    env = dict(os.environ, VELMORA_RELEASE_BUILD_DIR=os.path.join(os.path.dirname(BIN),
                                                                  "release-round-trip"))
    subprocess.run(command, check=True, env=env, stdin=subprocess.DEVNULL)


class ReleaseRoundTripTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.releases = tempfile.mkdtemp(prefix="releases-", dir=WORK)
        cls.key = os.path.join(cls.releases, "teste.key")
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(cls.releases, "teste.pub"),
                        "-s", cls.key], check=True, capture_output=True)
        notes = os.path.join(cls.releases, "notas.txt")
        with open(notes, "w", encoding="utf-8") as f:
            f.write(NOTES + "\n")
        cls.release_n = os.path.join(cls.releases, "n")
        cls.release_next = os.path.join(cls.releases, "next")
        release(cls.key, VERSION_N, cls.release_n)
        release(cls.key, VERSION_NEXT, cls.release_next, notes)
        # Version N as a user has it: unpacked from its package.
        cls.installed = os.path.join(cls.releases, "instalado")
        (package,) = [f for f in os.listdir(cls.release_n) if f.endswith(".deb")]
        subprocess.run(["dpkg-deb", "-x", os.path.join(cls.release_n, package), cls.installed],
                       check=True)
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
        def changed_package(folder):
            with open(os.path.join(folder, os.path.basename(self.package_next)), "ab") as f:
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
            with self.subTest(tamper.__name__):
                folder = os.path.join(self.root, tamper.__name__)
                shutil.copytree(self.release_next, folder)
                tamper(folder)
                program = self.start_version_n(folder)
                (dialog,) = wait_for(lambda: program_dialogs(program) or None, 30, interval=0.3,
                                     message="the update offer")
                self.assertEqual(dialog.text, offer_text(announced, NOTES))
                dialog.key("Return")

                def error_dialog():
                    dialogs = program_dialogs(program)
                    return dialogs if dialogs and dialogs[0].title == "Atualiza\u00e7\u00e3o" \
                        else None
                (failure,) = wait_for(error_dialog, 30, interval=0.3, message="the error dialog")
                self.assertEqual(failure.text, FAILED + error)
                screenshot(f"release-round-trip-{tamper.__name__}")
                self.assertTrue(program.running())
                self.assertEqual(program.opened_urls(), [])
                self.assertEqual(os.listdir(self.tmp), [])
                program.stop()
                self.server.stop()
