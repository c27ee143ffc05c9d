"""The tray icon and its menu, as a desktop panel sees and drives them."""

import os
import time

from PIL import Image

from harness import FIXTURES, E2ETestCase, TrayItem, wait_for

ICON_FILE = os.path.join(FIXTURES, "..", "..", "icons", "icon.ico")
TOOLTIP = "VELMORA IA \u2014 Workspace"
OPEN = "Abrir VELMORA IA"
UPDATE = "Verificar atualiza\u00e7\u00f5es\u2026"
QUIT = "Sair"


def icon_as_argb(size):
    """The program's icon at `size` pixels in the byte order tray hosts read:
    alpha, red, green, blue for every pixel, top row first."""
    with Image.open(ICON_FILE) as ico:
        image = ico.ico.getimage((size, size)).convert("RGBA")
    return bytes(channel for r, g, b, a in image.getdata() for channel in (a, r, g, b))


def close_window(program, done, message):
    """Asks the window manager's way to close the main window until `done`."""
    program.request_close()
    return wait_for(done, 30, message=message)


class TrayTest(E2ETestCase):
    def start_with_tray(self):
        self.server.start()
        program = self.program().start()
        program.wait_main_window()
        self.tray_watcher.wait_registration(program)
        return program, TrayItem(program)

    def hide(self, program):
        close_window(program, lambda: not program.is_mapped(), "the window to hide")

    def test_item_registers_with_its_icon_tooltip_and_menu(self):
        program, item = self.start_with_tray()
        (registration,) = self.tray_watcher.wait_registration(program)
        # The item registers under its own well-known name, from the
        # connection that owns it.
        self.assertEqual(registration["service"],
                         f"org.kde.StatusNotifierItem-{program.process.pid}-1")
        self.assertEqual(registration["sender"], item.name_owner())

        props = item.properties()
        self.assertEqual(props["ToolTip"][2], TOOLTIP)
        self.assertEqual(props["Title"], "VELMORA IA")
        self.assertEqual(props["Category"], "ApplicationStatus")
        self.assertEqual(props["Status"], "Active")
        self.assertIs(props["ItemIsMenu"], False)
        ((width, height, pixels),) = props["IconPixmap"]
        self.assertEqual((width, height), (32, 32))
        self.assertEqual(bytes(pixels), icon_as_argb(32))

        entries = item.menu_entries()
        self.assertEqual([props.get("label") for _, props in entries], [OPEN, UPDATE, None, QUIT])
        self.assertEqual([props.get("type", "standard") for _, props in entries],
                         ["standard", "standard", "separator", "standard"])
        for _, props in entries:
            self.assertNotEqual(props.get("enabled"), False)
            self.assertNotIn("shortcut", props)
            self.assertNotIn("toggle-type", props)

    def test_left_click_and_open_entry_bring_the_hidden_window_back(self):
        program, item = self.start_with_tray()
        self.hide(program)
        # The middle button and the menu's own click leave the window hidden.
        item.call("SecondaryActivate", 10, 10)
        item.call("ContextMenu", 10, 10)
        time.sleep(1)
        self.assertFalse(program.is_mapped())

        item.call("Activate", 10, 10)
        wait_for(program.is_mapped, 10, message="the window to show after a left click")

        self.hide(program)
        item.choose(OPEN)
        wait_for(program.is_mapped, 10, message="the window to show after the open entry")
        # Opening the visible window again changes nothing.
        item.choose(OPEN)
        item.call("Activate", 10, 10)
        self.assertTrue(program.is_mapped())
        self.assertTrue(program.running())

    def test_update_entry_leaves_the_program_running(self):
        program, item = self.start_with_tray()
        item.choose(UPDATE)
        item.choose(UPDATE)
        self.assertTrue(program.running())
        self.assertTrue(program.is_mapped())

    def test_quit_entry_ends_the_hidden_program_with_zero(self):
        program, item = self.start_with_tray()
        self.hide(program)
        try:
            item.choose(QUIT)
        except Exception:
            # The process may end before its answer to the click gets out.
            pass
        self.assertEqual(program.wait_exit(), 0)
        gone = [e["service"] for e in self.tray_watcher.events("gone")]
        self.assertEqual(gone, [TrayItem.service_name(program)])

    def test_item_registers_again_with_a_restarted_panel(self):
        program, item = self.start_with_tray()
        first_owner = self.tray_watcher.owner()
        self.tray_watcher.stop()
        self.tray_watcher.start()
        self.assertNotEqual(self.tray_watcher.owner(), first_owner)
        second = self.tray_watcher.wait_registration(program, count=2)[1]
        self.assertEqual(second["sender"], item.name_owner())
        # With the panel back, closing the window still only hides it.
        self.hide(program)
        time.sleep(1)
        self.assertTrue(program.running())
        item.call("Activate", 0, 0)
        wait_for(program.is_mapped, 10, message="the window to show after a left click")


class WithoutTrayHostTest(E2ETestCase):
    """Desktops where nothing shows the tray icon, so a hidden window could be
    neither brought back nor quit: closing it ends the program instead."""

    tray_host = False

    def test_closing_the_window_quits_without_a_watcher(self):
        self.server.start()
        program = self.program().start()
        program.wait_main_window()
        close_window(program, lambda: not program.running(), "the program to end")
        self.assertEqual(program.wait_exit(), 0)

    def test_closing_the_window_quits_when_no_host_draws_the_items(self):
        self.tray_watcher.start(host=False)
        self.server.start()
        program = self.program().start()
        program.wait_main_window()
        self.tray_watcher.wait_registration(program)
        close_window(program, lambda: not program.running(), "the program to end")
        self.assertEqual(program.wait_exit(), 0)

    def test_a_panel_that_appears_later_gets_the_item(self):
        self.server.start()
        program = self.program().start()
        program.wait_main_window()
        self.tray_watcher.start()
        self.tray_watcher.wait_registration(program)
        close_window(program, lambda: not program.is_mapped(), "the window to hide")
        time.sleep(1)
        self.assertTrue(program.running())
