"""What a browser offers around the page, in the main window: the clipboard,
find in page, zoom, printing, spelling, the context menu, the file chooser,
dropped files and full screen. The fixture page (tests/fixtures/page_tools.html)
reports what it sees to the fixture server; menus and the find bar are read
through the accessibility tree; keys and clicks come from xdotool."""

import json
import os
import subprocess
import tempfile
import time
import unittest
import urllib.parse

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from harness import (APP_ID, WORK, E2ETestCase, WindowManager, accessible_text, click,  # noqa: E402
                     count_pixels, descendants, find_accessible, focused, has_state,
                     press_accessible, screenshot, send_delete_request, showing, wait_accessible,
                     wait_for)

COPIED_BY_SCRIPT = "Copiado pelo script \u2713"
FIND_LABEL = "Localizar na p\u00e1gina"
PARAGRAPH = "Um palheiro com agulha, outra agulha e mais uma agulha no fim."
# The find bar's current match, behind its word, while the bar is open.
CURRENT_MATCH_RGB = (0xFF, 0x96, 0x32)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def press(window, *keys):
    xdotool("windowfocus", "--sync", str(window))
    for key in keys:
        xdotool("key", "--clearmodifiers", key)


def type_text(window, text, delay_ms=40):
    """Types into the window as a user does once its window manager has
    given it the keyboard: these tests run without one, and the keys would
    otherwise go wherever an earlier test left the focus."""
    xdotool("windowfocus", "--sync", str(window))
    xdotool("type", "--delay", str(delay_ms), text)


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                         timeout=10)
    return out.stdout.decode() if out.returncode == 0 else None


def set_clipboard(text):
    """Puts `text` on the clipboard as another program's copy."""
    # xclip serves the text from a process of its own until another client
    # takes the selection. One that serves a single request is gone before the
    # paste is done: the engine asks for the text twice, as text/plain and
    # then as UTF8_STRING, and uses the second answer. xclip also returns
    # before the display has heard its claim, so the text is read back before
    # the test goes on.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), check=True,
                   timeout=10)
    wait_for(lambda: clipboard() == text, 10, message=f"the clipboard to hold {text!r}")


class PageToolsTest(E2ETestCase):
    window_manager = False

    def setUp(self):
        super().setUp()
        self.server.set_mode({"workspace_page": "page_tools.html"})
        if self.window_manager:
            self.manager = WindowManager(self.root).start()
            self.addCleanup(self.manager.stop)

    def start_program(self, root=None):
        if self.server.process is None:
            self.server.start()
        # A short folder: the accessibility bridge's socket lives in the
        # runtime folder, and a socket's path is limited to 107 bytes.
        program = self.program(root=root or tempfile.mkdtemp(prefix="p", dir=WORK))
        program.env.pop("NO_AT_BRIDGE", None)
        program.start()
        window = program.wait_main_window()
        wait_for(lambda: program.title() == "Ferramentas \u2014 VELMORA IA", 60,
                 message="the fixture page")
        wait_for(lambda: self.reports("largura"), 10, message="the page's first report")
        return program, window

    # What the page reported -------------------------------------------------

    def reports(self, what):
        values = []
        for request in self.server.requests():
            parts = urllib.parse.urlsplit(request["path"])
            if parts.path == "/api/relato":
                values += [v for k, v in urllib.parse.parse_qsl(parts.query, True) if k == what]
        return values

    def wait_report(self, what, value, timeout=30):
        wait_for(lambda: self.reports(what) and self.reports(what)[-1] == value, timeout,
                 message=f"the page to report {what}={value!r} (it said {self.reports(what)})")

    def focus_field(self, window):
        """Clicks into the page's text field until the page says the caret is
        there, as a user clicks again when no caret shows. A click that comes
        while the window is still settling can be lost, and the keys typed
        after it with it."""
        xdotool("windowfocus", "--sync", str(window))
        before = len(self.reports("foco"))

        def focused():
            if len(self.reports("foco")) > before:
                return True
            click(window, 200, 150)
            return False
        wait_for(focused, 30, interval=2, message="the caret in the text field")

    # The accessibility tree ---------------------------------------------------

    def shown(self, program, role):
        return find_accessible(program, lambda app: [
            a for a in descendants(app) if a.get_role() == role and showing(a)]) or []

    def menu_entries(self, program):
        """The labels of the open context menu, in order."""
        return [a.get_name() for a in self.shown(program, Atspi.Role.MENU_ITEM)]

    def open_menu(self, program, window, x, y):
        click(window, x, y, button=3)
        return wait_for(lambda: self.menu_entries(program), 10, message="the context menu")

    def choose(self, program, label):
        (item,) = [a for a in self.shown(program, Atspi.Role.MENU_ITEM) if a.get_name() == label]
        press_accessible(item)
        wait_for(lambda: not self.menu_entries(program), 10, message="the menu to close")

    def find_bar_status(self, program):
        labels = [a.get_name() for a in self.shown(program, Atspi.Role.LABEL)]
        return [t for t in labels if "resultado" in t]

    def find_bar_open(self, program):
        return bool(find_accessible(program, lambda app: any(
            a.get_name() == FIND_LABEL and showing(a) for a in descendants(app))))

    def dialogs(self, program, window):
        return [w for w in program.visible_windows() if w != window]


class ClipboardAndMenuTest(PageToolsTest):
    def test_script_copy_from_a_click_reaches_the_desktop_clipboard(self):
        program, window = self.start_program()
        click(window, 120, 40)
        self.wait_report("copiou", "sim")
        wait_for(lambda: clipboard() == COPIED_BY_SCRIPT, 10, message="the copied text")

    def test_script_reads_back_its_own_copy_but_not_what_another_program_copied(self):
        program, window = self.start_program()
        set_clipboard("copiado por outro programa")
        click(window, 780, 40)
        self.wait_report("leu", "erro NotAllowedError")
        click(window, 120, 40)
        self.wait_report("copiou", "sim")
        click(window, 780, 40)
        self.wait_report("leu", COPIED_BY_SCRIPT)

    def test_keyboard_copy_and_paste(self):
        program, window = self.start_program()
        # A triple click selects the paragraph.
        xdotool("mousemove", "--window", str(window), "60", "88", "click", "--repeat", "3", "1")
        press(window, "ctrl+c")
        wait_for(lambda: (clipboard() or "").strip() == PARAGRAPH, 10, message="the copied text")
        set_clipboard("colado pelo teclado")
        self.focus_field(window)
        press(window, "ctrl+v")
        self.wait_report("campo", "colado pelo teclado")

    def test_context_menu_of_a_text_field_copies_and_pastes_in_portuguese(self):
        program, window = self.start_program()
        set_clipboard("colado pelo menu")
        entries = self.open_menu(program, window, 200, 150)
        screenshot("context-menu-text-field")
        self.assertIn("Colar", entries)
        self.assertIn("Selecionar tudo", entries)
        for foreign in ("Paste", "Inspect Element", "Reload", "Back", "Imprimir\u2026"):
            self.assertNotIn(foreign, entries)
        self.choose(program, "Colar")
        self.wait_report("campo", "colado pelo menu")

        self.open_menu(program, window, 200, 150)
        self.choose(program, "Selecionar tudo")
        entries = self.open_menu(program, window, 200, 150)
        self.assertIn("Copiar", entries)
        self.assertIn("Recortar", entries)
        set_clipboard("outro texto")
        self.choose(program, "Copiar")
        wait_for(lambda: clipboard() == "colado pelo menu", 10, message="the copied text")

    def test_context_menu_of_the_page_offers_printing_and_nothing_of_a_browser(self):
        program, window = self.start_program()
        entries = self.open_menu(program, window, 900, 500)
        self.assertEqual(entries, ["Imprimir\u2026"])
        press(window, "Escape")
        wait_for(lambda: not self.menu_entries(program), 10, message="the menu to close")

    def test_open_link_in_the_browser_from_the_context_menu(self):
        program, window = self.start_program()
        entries = self.open_menu(program, window, 60, 208)
        screenshot("context-menu-link")
        self.assertIn("Abrir no navegador", entries)
        self.assertIn("Copiar endere\u00e7o do link", entries)
        for foreign in ("Open Link", "Open Link in New Window", "Download Linked File"):
            self.assertNotIn(foreign, entries)
        self.choose(program, "Abrir no navegador")
        wait_for(program.opened_urls, 10, message="the link handed to the browser")
        self.assertEqual(program.opened_urls(), ["https://outro-site.example/ajuda"])
        self.assertEqual(program.title(), "Ferramentas \u2014 VELMORA IA")


class FindBarTest(PageToolsTest):
    @staticmethod
    def current_match_pixels(window):
        return count_pixels(screenshot("probe", window, WORK), CURRENT_MATCH_RGB, tolerance=6)

    def test_find_bar_counts_moves_and_closes(self):
        program, window = self.start_program()
        # From a text field too: Ctrl+F is the find bar's, as in a browser.
        click(window, 200, 150)
        press(window, "ctrl+f")
        wait_for(lambda: self.find_bar_open(program), 10, message="the find bar")
        type_text(window, "AGULHA", 50)
        wait_for(lambda: self.find_bar_status(program) == ["3 resultados"], 10,
                 message="the count of matches")
        # The current match stands out while the focus is in the bar.
        wait_for(lambda: self.current_match_pixels(window) > 300, 10,
                 message="the current match in its colour")
        screenshot("find-bar-matches", window)
        # Enter goes forward through the matches and wraps; Shift+Enter goes back.
        offsets = []
        for key in ("Return", "Return", "Return", "shift+Return"):
            before = len(self.reports("selecao"))
            xdotool("key", key)
            wait_for(lambda: len(self.reports("selecao")) > before, 10,
                     message="the next match selected")
            offsets.append(self.reports("selecao")[-1])
        first, second, third = (f"{PARAGRAPH.index('agulha', i)}:agulha" for i in (0, 20, 40))
        # Typing found the first match; Enter wraps after the third.
        self.assertEqual(offsets, [second, third, first, third])
        # Moving keeps the count of the whole page.
        wait_for(lambda: self.find_bar_status(program) == ["3 resultados"], 10,
                 message="the count after moving")

        type_text(window, "xyz", 50)
        wait_for(lambda: self.find_bar_status(program) == ["Nenhum resultado"], 10,
                 message="the no-results state")
        screenshot("find-bar-no-results", window)
        xdotool("key", "BackSpace", "BackSpace", "BackSpace")
        wait_for(lambda: self.current_match_pixels(window) > 300, 10,
                 message="the match found again")
        xdotool("key", "Escape")
        wait_for(lambda: not self.find_bar_open(program), 10, message="the bar to close")
        # The match stays selected, in the page's usual colours again.
        wait_for(lambda: self.current_match_pixels(window) == 0, 10,
                 message="the match colour to go")
        screenshot("find-bar-closed", window)
        # Keys reach the page again.
        press(window, "ctrl+b")
        self.wait_report("tecla", "ctrl+b")


class ZoomTest(PageToolsTest):
    def wait_width(self, expected, message):
        wait_for(lambda: abs(int(self.reports("largura")[-1]) - expected) <= 1, 15,
                 message=f"{message}: width {expected} (page said {self.reports('largura')[-3:]})")

    def test_zoom_keys_and_wheel_change_the_css_width_and_the_level_is_kept(self):
        program, window = self.start_program()
        root = program.root
        full = int(self.reports("largura")[-1])
        press(window, "ctrl+plus")
        self.wait_width(round(full / 1.1), "Ctrl+plus")
        press(window, "ctrl+minus", "ctrl+minus")
        self.wait_width(round(full / 0.9), "Ctrl+minus twice")
        press(window, "ctrl+0")
        self.wait_width(full, "Ctrl+0")
        press(window, "ctrl+KP_Add")
        self.wait_width(round(full / 1.1), "Ctrl+keypad plus")
        press(window, "ctrl+0")
        self.wait_width(full, "Ctrl+0")
        xdotool("mousemove", "--window", str(window), "900", "500")
        xdotool("keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl")
        self.wait_width(round(full / 1.25), "Ctrl+wheel up twice")
        xdotool("keydown", "ctrl", "click", "5", "keyup", "ctrl")
        self.wait_width(round(full / 1.1), "Ctrl+wheel down")

        program.stop()
        # The window and its tools were taken down cleanly.
        self.assertEqual(program.process.returncode, 0)
        with open(os.path.join(root, "config", APP_ID, ".zoom.json")) as f:
            self.assertEqual(json.load(f), {"workspace": 1.1})
        seen = len(self.reports("largura"))
        self.start_program(root=root)
        wait_for(lambda: len(self.reports("largura")) > seen, 10, message="the new page's width")
        self.assertLessEqual(abs(int(self.reports("largura")[seen]) - round(full / 1.1)), 1)

    def test_a_bad_zoom_file_means_the_normal_size(self):
        root = tempfile.mkdtemp(prefix="p", dir=WORK)
        folder = os.path.join(root, "config", APP_ID)
        os.makedirs(folder)
        with open(os.path.join(folder, ".zoom.json"), "w") as f:
            f.write('{"workspace": 40}')
        program, window = self.start_program(root=root)
        self.assertEqual(int(self.reports("largura")[0]), 1280)
        press(window, "ctrl+minus")
        self.wait_width(round(1280 / 0.9), "Ctrl+minus")


class PrintTest(PageToolsTest):
    def wait_print_dialog(self, program, window):
        dialog = wait_for(lambda: self.dialogs(program, window), 20, message="the print dialog")[0]
        transient = subprocess.run(["xprop", "-id", str(dialog), "WM_TRANSIENT_FOR"],
                                   capture_output=True, text=True).stdout
        self.assertIn(hex(window), transient)
        return dialog

    def close_dialog(self, program, window, dialog):
        """Closes the dialog as its title-bar button would. A request sent
        while the dialog is still being set up can be lost, so it is sent
        again while the dialog shows."""
        def closed():
            if not self.dialogs(program, window):
                return True
            send_delete_request(dialog)
            return False
        wait_for(closed, 20, interval=2, message="the dialog to close")

    def test_ctrl_p_and_window_print_open_the_print_dialog_over_the_window(self):
        program, window = self.start_program()
        press(window, "ctrl+p")
        dialog = self.wait_print_dialog(program, window)
        screenshot("print-dialog")
        self.close_dialog(program, window, dialog)

        click(window, 340, 40)
        dialog = self.wait_print_dialog(program, window)
        self.close_dialog(program, window, dialog)
        # The page goes on after its window.print() returned.
        press(window, "ctrl+b")
        self.wait_report("tecla", "ctrl+b")

    def test_print_from_the_context_menu(self):
        program, window = self.start_program()
        self.open_menu(program, window, 900, 500)
        self.choose(program, "Imprimir\u2026")
        dialog = self.wait_print_dialog(program, window)
        self.close_dialog(program, window, dialog)


class SpellingTest(PageToolsTest):
    def test_misspelt_words_get_suggestions_in_both_languages(self):
        program, window = self.start_program()
        self.focus_field(window)
        type_text(window, "informacao ")
        self.wait_report("campo", "informacao ")
        # On the misspelt word.
        entries = self.open_menu(program, window, 50, 130)
        screenshot("context-menu-spelling")
        self.assertIn("informa\u00e7\u00e3o", entries)
        self.assertIn("Ignorar ortografia", entries)
        self.assertIn("Adicionar ao dicion\u00e1rio", entries)
        self.choose(program, "informa\u00e7\u00e3o")
        self.wait_report("campo", "informa\u00e7\u00e3o ")

        press(window, "ctrl+a", "BackSpace")
        type_text(window, "wrnog ")
        self.wait_report("campo", "wrnog ")
        entries = self.open_menu(program, window, 40, 130)
        self.assertIn("wrong", entries)
        press(window, "Escape")


class FilesTest(PageToolsTest):
    def fixture_file(self, name, text):
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def chooser_part(self, program, what, wanted):
        """The first part of the open file chooser that is wanted, once there is one."""
        def find(app):
            for chooser in descendants(app):
                if chooser.get_role() == Atspi.Role.FILE_CHOOSER:
                    return next((a for a in descendants(chooser) if wanted(a)), None)
            return None
        return wait_accessible(program, find, 10, message=what)

    def test_file_chooser_hands_the_chosen_file_to_the_page(self):
        path = self.fixture_file("relat\u00f3rio.txt", "doze bytes!\n")
        program, window = self.start_program()
        click(window, 540, 130)
        chooser = wait_for(lambda: self.dialogs(program, window), 20,
                           message="the file chooser")[0]
        screenshot("file-chooser")
        # Ctrl+L opens the location field. Typing the path straight into the
        # chooser opens it too, but the chooser drops the keys that come
        # before the field is on the screen: a user sees the field, a test
        # waits for it.
        press(chooser, "ctrl+l")
        field = self.chooser_part(program, "the chooser's location field", lambda a: (
            a.get_role() == Atspi.Role.TEXT and showing(a) and focused(a)))
        type_text(chooser, path, 30)
        wait_for(lambda: accessible_text(field) == path, 10,
                 message=f"the whole typed path in the location field ")
        # The chooser looks the typed name up before it lets it be opened;
        # until then its open button is greyed out and Return does nothing.
        open_button = self.chooser_part(program, "the open button, usable", lambda a: (
            a.get_role() == Atspi.Role.PUSH_BUTTON and showing(a) and has_state(a, "IS_DEFAULT")
            and has_state(a, "SENSITIVE")))
        screenshot("file-chooser-path-typed")
        press_accessible(open_button)
        self.wait_report("arquivo", "relat\u00f3rio.txt:12")
        wait_for(lambda: chooser not in program.visible_windows(), 10,
                 message="the chooser to close")

    # The engine refuses pages every dropped file: since WebKitGTK 2.50.3 its
    # data transfers allow no file access on this platform (the fix for
    # CVE-2025-13947, where a page could name any local file in its own drag
    # and read it back; WebKit bug 303434). The drag from outside reaches the
    # page as text/uri-list and text/html without "Files", dataTransfer.files
    # is empty and the address reads as "". The engine has no setting for it
    # and hands the shell no way to give a page a file; upstream's change to
    # let trusted drops through again (WebKit bug 323277) is not released.
    # When an engine update lets files through, this test passes unexpectedly
    # and the run fails, which is the moment to drop the mark.
    @unittest.expectedFailure
    def test_a_file_dropped_on_the_page_reaches_it(self):
        path = self.fixture_file("solto.txt", "conteúdo")
        program, window = self.start_program()
        ready = os.path.join(self.root, "drag-ready")
        source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__),
                                                                    "drag_source.py"), path, ready])
        self.addCleanup(source.wait, 10)
        self.addCleanup(source.terminate)
        wait_for(lambda: os.path.exists(ready), 20, message="the drag source")
        geometry = program.geometry()
        target_x, target_y = geometry["X"] + 610, geometry["Y"] + 210
        xdotool("mousemove", "100", "50", "mousedown", "1")
        # Moved in steps, as a hand does: the toolkits start a drag only after
        # the pointer has travelled, and the target follows its motion.
        for step in range(1, 21):
            xdotool("mousemove", str(100 + (target_x - 100) * step // 20),
                    str(50 + (target_y - 50) * step // 20))
            time.sleep(0.05)
        # The page accepts the drag in its own process; the drop waits for that.
        wait_for(lambda: self.reports("arrastou"), 15, message="the drag over the page")
        for wiggle in range(5):
            xdotool("mousemove", str(target_x + wiggle), str(target_y + wiggle))
            time.sleep(0.1)
        screenshot("file-dragged-over-the-page")
        xdotool("mouseup", "1")
        self.wait_report("soltou", "solto.txt")
        # The page took the drop: the window still shows it, not the file.
        self.assertEqual(program.title(), "Ferramentas \u2014 VELMORA IA")


class FullScreenTest(PageToolsTest):
    # Only a window manager makes a window full screen.
    window_manager = True

    def full_screen(self, window):
        return "_NET_WM_STATE_FULLSCREEN" in subprocess.run(
            ["xprop", "-id", str(window), "_NET_WM_STATE"], capture_output=True, text=True).stdout

    def test_video_goes_full_screen_and_escape_leaves_it(self):
        program, window = self.start_program()
        click(window, 560, 40)
        self.wait_report("tela-cheia", "video")
        wait_for(lambda: self.full_screen(window), 10, message="the window in full screen")
        screenshot("video-full-screen")
        press(window, "Escape")
        self.wait_report("tela-cheia", "nenhum")
        wait_for(lambda: not self.full_screen(window), 10, message="the window back from full screen")


    def test_quitting_during_a_full_screen_video_keeps_the_window_as_it_was(self):
        program, window = self.start_program()
        click(window, 560, 40)
        self.wait_report("tela-cheia", "video")
        wait_for(lambda: self.full_screen(window), 10, message="the window in full screen")
        program.stop()
        with open(os.path.join(program.config_home, APP_ID, ".window-state.json")) as f:
            record = json.load(f)["main"]
        # The page's full screen ends with the page; the next run must not
        # open a full-screen window with no video to leave it from.
        self.assertFalse(record["fullscreen"])
        self.assertEqual((record["width"], record["height"]), (1280, 720))
