"""Update checks as the user meets them: the background check after start, the
tray's manual check, the offer, and the hand-off of a signed package to the
desktop's handler for Debian packages.

The dialogs are read through the accessibility tree (AT-SPI) and their window
titles from X; buttons are clicked with the pointer and keys typed with
xdotool."""

import base64
import json
import os
import subprocess
import tempfile
import time
import urllib.parse

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import (FIXTURES, HOST, WORK, E2ETestCase, TrayItem, descendants,  # noqa: E402
                     find_accessible, press_accessible, screenshot, wait_accessible, wait_for,
                     window_title)

DEV_KEY = os.path.join(FIXTURES, "update-dev-key", "minisign.key")
UPDATE = "Verificar atualiza\u00e7\u00f5es\u2026"
OFFER_TITLE = "Atualiza\u00e7\u00e3o dispon\u00edvel \u2014 VELMORA IA"
UP_TO_DATE = "O VELMORA IA 5.5.4 j\u00e1 \u00e9 a vers\u00e3o mais recente."
PACKAGE_PATH = "/downloads/velmora-ia_5.6.0_amd64.deb"
# Release notes come from the server: shown as they are, never as markup.
NOTES = "Corre\u00e7\u00f5es de estabilidade.\nNovo painel <b>Projetos</b> & mais."


def offer_text(version, notes=None):
    text = f"Uma nova vers\u00e3o do VELMORA IA ({version}) est\u00e1 dispon\u00edvel."
    if notes:
        text += "\n\n" + notes
    return text + "\n\nAtualizar agora?"


def build_package(folder, version):
    """A real, tiny Debian package, signed with the development key by the real
    minisign; returns its path and the manifest's signature text."""
    tree = os.path.join(folder, "pacote")
    os.makedirs(os.path.join(tree, "DEBIAN"))
    os.makedirs(os.path.join(tree, "usr", "share", "doc", "velmora-ia"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
        f.write(f"Package: velmora-ia\nVersion: {version}\nArchitecture: amd64\n"
                "Maintainer: Testes <testes@example.test>\nDescription: pacote de teste\n")
    with open(os.path.join(tree, "usr", "share", "doc", "velmora-ia", "LEIA-ME"), "w") as f:
        f.write("pacote de teste\n")
    package = os.path.join(folder, f"velmora-ia_{version}_amd64.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", tree, package], check=True,
                   capture_output=True)
    signature = package + ".minisig"
    subprocess.run(["minisign", "-S", "-s", DEV_KEY, "-m", package, "-x", signature,
                    "-t", f"timestamp:1765000000\tfile:{os.path.basename(package)}\tversion:{version}"],
                   check=True, capture_output=True, stdin=subprocess.DEVNULL)
    with open(signature, "rb") as f:
        return package, base64.b64encode(f.read()).decode()


def manifest(version, signature="", notes=None, path=PACKAGE_PATH):
    body = {"version": version, "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"https://{HOST}{path}",
                                           "signature": signature}}}
    if notes is not None:
        body["notes"] = notes
    return body


class Dialog:
    """A message dialog of the program as the accessibility tree shows it."""

    def __init__(self, accessible, window):
        self.accessible = accessible
        self.window = window
        self.title = window_title(window)
        # GTK names a message dialog's accessible after its kind of message.
        self.kind = accessible.get_name()
        self.texts = [a.get_name() for a in descendants(accessible)
                      if a.get_role() == Atspi.Role.LABEL and a.get_name()]
        self.buttons = [a for a in descendants(accessible)
                        if a.get_role() == Atspi.Role.PUSH_BUTTON and a.get_name()]

    @property
    def text(self):
        (text,) = self.texts
        return text

    def button_labels(self):
        return [b.get_name() for b in self.buttons]

    def click(self, label):
        (button,) = [b for b in self.buttons if b.get_name() == label]
        press_accessible(button)

    def key(self, name):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], check=True)
        subprocess.run(["xdotool", "key", name], check=True)


def message_dialogs(program, app):
    """The open message dialogs in the program's accessibility tree, oldest first."""
    found = [window for window in (app.get_child_at_index(j) for j in range(app.get_child_count()))
             if window is not None and window.get_role() == Atspi.Role.ALERT]
    if not found:
        return []
    # The X windows of the dialogs, in the same order as AT-SPI lists them.
    x_windows = [w for w in program.visible_windows() if w != program.window]
    if len(x_windows) != len(found):
        return []
    return [Dialog(a, w) for a, w in zip(found, x_windows)]


def program_dialogs(program):
    """The program's open message dialogs, oldest first. A dialog that closes
    while it is read leaves none: the callers look again."""
    return find_accessible(program, lambda app: message_dialogs(program, app)) or []


def wait_error_dialog(program, timeout=30):
    """The update's error dialog, once it is the program's open dialog."""
    def error_dialog():
        dialogs = program_dialogs(program)
        return dialogs if dialogs and dialogs[0].title == "Atualiza\u00e7\u00e3o" else None
    (failure,) = wait_for(error_dialog, timeout, interval=0.3, message="the error dialog")
    return failure


def remove_package_handler(program):
    """Leaves the desktop without a handler for Debian packages, so that
    handing the package over fails."""
    applications = os.path.join(program.data_home, "applications")
    for path in (os.path.join(applications, "velmora-e2e-browser.desktop"),
                 os.path.join(program.config_home, "mimeapps.list")):
        with open(path) as f:
            text = f.read()
        text = text.replace("application/vnd.debian.binary-package;", "")
        text = "".join(line for line in text.splitlines(keepends=True)
                       if not line.startswith("application/vnd.debian.binary-package="))
        with open(path, "w") as f:
            f.write(text)


class UpdateTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.package, self.signature = build_package(self.root, "5.6.0")
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.tmp)

    def set_update_mode(self, **mode):
        mode.setdefault("files", {PACKAGE_PATH: self.package})
        self.server.set_mode(mode)

    def start_program(self, without_package_handler=False):
        self.server.start()
        # The accessibility bridge on, so the dialogs can be read; staging in
        # a temporary folder of the test's own.
        # A short folder: the accessibility bridge's socket lives in the
        # runtime folder, and a socket's path is limited to 107 bytes.
        program = self.program({"TMPDIR": self.tmp}, root=tempfile.mkdtemp(prefix="u", dir=WORK))
        program.env.pop("NO_AT_BRIDGE", None)
        if without_package_handler:
            remove_package_handler(program)
        self.started_at = time.time()
        program.start()
        program.wait_main_window()
        return program

    def wait_dialogs(self, program, count=1, timeout=20):
        return wait_accessible(
            program, lambda app: (lambda d: d if len(d) >= count else None)(
                message_dialogs(program, app)), timeout, message=f"{count} dialog(s)")

    def wait_no_dialog(self, program, timeout=10):
        wait_for(lambda: not program_dialogs(program) and
                 len(program.visible_windows()) == 1, timeout, message="the dialog to close")

    def wait_background_check(self, count=1, timeout=20):
        wait_for(lambda: self.server.update_paths().count("/downloads/latest.json") >= count,
                 timeout, message="the background update check")

    def manual_check(self, program):
        self.tray_watcher.wait_registration(program)
        TrayItem(program).choose(UPDATE)

    def assert_offer(self, dialog, version, notes=None):
        self.assertEqual(dialog.title, OFFER_TITLE)
        self.assertEqual(dialog.kind, "Information")
        self.assertEqual(dialog.text, offer_text(version, notes))
        self.assertEqual(dialog.button_labels(), ["Atualizar", "Depois"])

    def test_nothing_new_is_silent_and_a_manual_check_says_up_to_date(self):
        self.set_update_mode(manifest_status=204)
        program = self.start_program()
        self.wait_background_check()
        time.sleep(2)
        self.assertEqual(program_dialogs(program), [])

        # 204 on a manual check, then a manifest of this same version.
        for mode in ({"manifest_status": 204}, {"manifest": manifest("v5.5.4", self.signature)}):
            self.set_update_mode(**mode)
            self.manual_check(program)
            (dialog,) = self.wait_dialogs(program)
            self.assertEqual(dialog.title, "Atualiza\u00e7\u00f5es")
            self.assertEqual(dialog.kind, "Information")
            self.assertEqual(dialog.text, UP_TO_DATE)
            self.assertEqual(len(dialog.buttons), 1)
            screenshot("update-up-to-date")
            dialog.key("Return")
            self.wait_no_dialog(program)
        self.assertTrue(program.running())
        self.assertTrue(program.is_mapped())

    def test_manual_check_that_fails_shows_a_warning(self):
        self.set_update_mode(manifest_status=204)
        program = self.start_program()
        self.wait_background_check()
        self.set_update_mode(manifest_status=500)
        # Two quick clicks: two independent checks, two dialogs.
        self.manual_check(program)
        TrayItem(program).choose(UPDATE)
        dialogs = self.wait_dialogs(program, count=2)
        for dialog in dialogs:
            self.assertEqual(dialog.title, "Atualiza\u00e7\u00f5es")
            self.assertEqual(dialog.kind, "Warning")
            self.assertEqual(dialog.text, "N\u00e3o foi poss\u00edvel verificar atualiza\u00e7\u00f5es: "
                             "Could not fetch a valid release JSON from the remote")
        screenshot("update-check-failed")
        # Both sit at the same place on a screen without a window manager:
        # answer each with the keyboard, so each gets its own answer.
        dialogs[0].key("Return")
        (remaining,) = wait_for(lambda: (lambda d: d if len(d) == 1 else None)(
            program_dialogs(program)), 10, interval=0.3, message="one dialog to close")
        self.assertEqual(remaining.window, dialogs[1].window)
        remaining.key("Escape")
        self.wait_no_dialog(program)
        self.assertTrue(program.running())

    def test_background_offer_declined_then_offered_again_by_hand(self):
        self.set_update_mode(manifest=manifest("5.6.0", self.signature))
        program = self.start_program()
        (dialog,) = self.wait_dialogs(program, timeout=30)
        # The background check waits 6 s from the set-up step, which comes
        # after the process started.
        (check,) = [r for r in self.server.requests() if r["path"] == "/downloads/latest.json"]
        self.assertGreaterEqual(check["time"] - self.started_at, 5.9)
        self.assertTrue(check["user_agent"].startswith("velmora-ia-updater/5.5.4"))
        self.assert_offer(dialog, "5.6.0")
        screenshot("update-offer-without-notes")
        dialog.click("Depois")
        self.wait_no_dialog(program)
        time.sleep(2)
        self.assertEqual(self.server.update_paths(), ["/downloads/latest.json"])
        self.assertEqual(os.listdir(self.tmp), [])

        # By hand, with notes; Esc declines as "Depois" does.
        self.set_update_mode(manifest=manifest("5.6.0", self.signature, notes=NOTES))
        self.manual_check(program)
        (dialog,) = self.wait_dialogs(program)
        self.assert_offer(dialog, "5.6.0", NOTES)
        screenshot("update-offer-with-notes")
        dialog.key("Escape")
        self.wait_no_dialog(program)
        time.sleep(1)
        self.assertNotIn(PACKAGE_PATH, self.server.update_paths())
        self.assertTrue(program.running())

    def test_accepted_update_hands_the_signed_package_to_the_desktop_and_ends(self):
        self.set_update_mode(manifest=manifest("5.6.0", self.signature, notes=NOTES))
        program = self.start_program()
        self.tray_watcher.wait_registration(program)
        (dialog,) = self.wait_dialogs(program, timeout=30)
        self.assert_offer(dialog, "5.6.0", NOTES)
        # Return answers with the default button, "Atualizar".
        dialog.key("Return")
        self.assertEqual(program.wait_exit(), 0)
        self.assertIn(PACKAGE_PATH, self.server.update_paths())

        (opened,) = wait_for(program.opened_urls, 10, message="the package handler")
        path = urllib.parse.unquote(urllib.parse.urlsplit(opened).path) \
            if opened.startswith("file:") else opened
        (staging,) = os.listdir(self.tmp)
        self.assertRegex(staging, r"^VELMORA IA-5\.6\.0-updater-[A-Za-z0-9]{6}$")
        self.assertEqual(path, os.path.join(self.tmp, staging, "VELMORA IA-5.6.0-installer.deb"))
        with open(path, "rb") as staged, open(self.package, "rb") as signed:
            self.assertEqual(staged.read(), signed.read())
        # The pre-exit clean-up took the tray icon away before the hand-off.
        self.assertEqual([e["service"] for e in self.tray_watcher.events("gone")],
                         [TrayItem.service_name(program)])

    def test_failed_download_shows_the_error_and_the_program_stays(self):
        self.set_update_mode(manifest_status=204)
        program = self.start_program()
        self.wait_background_check()
        self.set_update_mode(manifest=manifest("5.6.0", self.signature,
                                               path="/downloads/nao-existe.deb"))
        self.manual_check(program)
        (dialog,) = self.wait_dialogs(program)
        dialog.click("Atualizar")
        failure = wait_error_dialog(program)
        self.assertEqual(failure.kind, "Error")
        self.assertEqual(failure.text, "A atualiza\u00e7\u00e3o falhou: Download request failed "
                         "with status: `404 Not Found`")
        screenshot("update-download-failed")
        failure.key("Return")
        self.wait_no_dialog(program)
        self.assertTrue(program.running())
        self.assertTrue(program.is_mapped())
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertEqual(program.opened_urls(), [])

    def test_failed_installer_start_leaves_a_whole_program(self):
        self.set_update_mode(manifest_status=204)
        program = self.start_program(without_package_handler=True)
        self.tray_watcher.wait_registration(program)
        self.wait_background_check()
        self.set_update_mode(manifest=manifest("5.6.0", self.signature))
        self.manual_check(program)
        (dialog,) = self.wait_dialogs(program)
        dialog.click("Atualizar")
        failure = wait_error_dialog(program)
        self.assertEqual(failure.kind, "Error")
        self.assertTrue(failure.text.startswith("A atualiza\u00e7\u00e3o falhou: cannot open "),
                        failure.text)
        self.assertIn(PACKAGE_PATH, self.server.update_paths())
        screenshot("update-installer-start-failed")

        # The tray icon went away for the hand-off and came back after it failed.
        service = TrayItem.service_name(program)
        self.assertEqual([e["service"] for e in self.tray_watcher.events("gone")], [service])
        self.tray_watcher.wait_registration(program, count=2)
        self.assertIn(UPDATE, [entry.get("label") for _, entry in TrayItem(program).menu_entries()])
        failure.key("Return")
        self.wait_no_dialog(program)

        # A later launch is handed to this program instead of starting a copy.
        second = self.program({"TMPDIR": self.tmp}, root=program.root).start()
        self.assertEqual(second.wait_exit(), 0)
        self.assertEqual(second.visible_windows(), [])
        self.assertTrue(program.running())
        self.assertTrue(program.is_mapped())
        self.assertEqual(program.opened_urls(), [])

        # And the tray still ends it.
        TrayItem(program).choose("Sair")
        self.assertEqual(program.wait_exit(), 0)
