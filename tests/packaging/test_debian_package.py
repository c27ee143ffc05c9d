"""The Debian package of the build under test, as Debian's own tools and a
user's apt see it, and the release command's refusals, which come before it
builds anything."""

import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ["VELMORA_BUILD_DIR"]
APP_ID = "com.solvaren.velmoraia"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="velmora-deb-")
        out = run(os.path.join(ROOT, "scripts", "package-deb.sh"), BUILD,
                  os.path.join(cls.work.name, "out"), check=True).stdout
        cls.package = out.strip()
        cls.tree = os.path.join(cls.work.name, "tree")
        run("dpkg-deb", "-x", cls.package, cls.tree, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.package, name, check=True).stdout.strip()

    def test_lintian_finds_no_error_or_warning(self):
        result = run("lintian", "--fail-on", "error,warning", self.package)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual([line for line in result.stdout.splitlines()
                          if re.match(r"^[EW]: ", line)], [])

    def test_desktop_file_and_metainfo_validate(self):
        share = os.path.join(self.tree, "usr", "share")
        desktop = os.path.join(share, "applications", f"{APP_ID}.desktop")
        result = run("desktop-file-validate", desktop)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        result = run("appstreamcli", "validate", "--no-net",
                     os.path.join(share, "metainfo", f"{APP_ID}.metainfo.xml"))
        self.assertEqual(result.returncode, 0, result.stdout)

        with open(desktop, encoding="utf-8") as f:
            entries = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entries["Name"], "VELMORA IA")
        self.assertEqual(entries["Icon"], APP_ID)
        self.assertEqual(entries["StartupWMClass"], APP_ID)
        self.assertEqual(entries["StartupNotify"], "true")
        self.assertEqual(entries["Exec"], "velmora-ia")
        self.assertTrue(os.access(os.path.join(self.tree, "usr", "bin", "velmora-ia"), os.X_OK))

    def test_installed_program_finds_its_window_shell(self):
        program = os.path.join(self.tree, "usr", "bin", "velmora-ia")
        with tempfile.TemporaryDirectory() as home:
            runtime = os.path.join(home, "runtime")
            os.mkdir(runtime, 0o700)
            env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_RUNTIME_DIR": runtime}
            # Without a display the shell cannot open a window; it got that far
            # only if the program found and loaded its module.
            result = run(program, env=env, timeout=60)
        self.assertNotIn("cannot load the window shell", result.stderr)
        self.assertNotEqual(result.returncode, 0)

    def test_icon_theme_holds_every_size_and_the_scalable_image(self):
        hicolor = os.path.join(self.tree, "usr", "share", "icons", "hicolor")
        for size in ICON_SIZES:
            with self.subTest(size=size):
                icon = os.path.join(hicolor, f"{size}x{size}", "apps", f"{APP_ID}.png")
                geometry = run("identify", "-format", "%wx%h", icon, check=True).stdout
                self.assertEqual(geometry, f"{size}x{size}")
        with open(os.path.join(hicolor, "scalable", "apps", f"{APP_ID}.svg")) as f:
            self.assertIn("<svg", f.read())

    def test_development_build_is_marked_and_apt_can_install_it(self):
        # The tests' build carries the development update key.
        self.assertRegex(self.field("Version"), r"^\d+\.\d+\.\d+~dev$")
        self.assertTrue(os.path.basename(self.package).endswith(
            f"_{self.field('Version')}_amd64.deb"))
        self.assertIn("libwebkit2gtk-4.1-0", self.field("Depends"))
        result = run("apt-get", "install", "--simulate", "--no-install-recommends", self.package)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Inst velmora-ia", result.stdout)


class ReleaseCommandRefusalTest(unittest.TestCase):
    """What release.sh refuses before it builds: nothing is written."""

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as work:
            key = os.path.join(work, "teste.key")
            run("minisign", "-G", "-W", "-p", os.path.join(work, "teste.pub"), "-s", key,
                check=True)
            dev_key = os.path.join(ROOT, "tests", "fixtures", "update-dev-key", "minisign.key")
            busy = os.path.join(work, "ocupada")
            os.makedirs(busy)
            open(os.path.join(busy, "latest.json"), "w").close()
            https = "https://downloads.example/velmora/"
            out = os.path.join(work, "saida")
            cases = [
                ("development key", [dev_key, https, out, "5.6.0"], "refusing the development key"),
                ("plain http", [key, "http://downloads.example/", out, "5.6.0"], "https URL"),
                ("version", [key, https, out, "v5.6"], "not a Semantic Versioning version"),
                ("folder in use", [key, https, busy, "5.6.0"], "is not empty"),
            ]
            for name, (k, url, folder, version), message in cases:
                with self.subTest(name):
                    result = run(os.path.join(ROOT, "scripts", "release.sh"), "--key", k,
                                 "--base-url", url, "--out", folder, "--version", version,
                                 stdin=subprocess.DEVNULL)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(message, result.stderr)
                    self.assertFalse(os.path.exists(out))
                    self.assertEqual(os.listdir(busy), ["latest.json"])
                    self.assertEqual(sorted(os.listdir(work)), ["ocupada", "teste.key", "teste.pub"])


if __name__ == "__main__":
    unittest.main()
