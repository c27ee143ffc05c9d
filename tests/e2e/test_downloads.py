"""Downloads from pages in the window: saved whole in the download folder
under the server's name made safe, never over another file, with desktop
notices of their progress and end; the page stays in the window."""

import os
import pathlib
import urllib.parse

from gi.repository import Gio, GLib

from harness import E2ETestCase, NotificationServer, click, screenshot, wait_for

DONE = "Download conclu\u00eddo"
FAILED = "Falha no download"
# Centres of the fixture page's links.
RELATORIO, HOSTIL, QUEBRADO, GRANDE, DADOS = (120, 40), (340, 40), (560, 40), (780, 40), (1000, 40)


class Desktop(NotificationServer):
    """The test's notification server, also asked to change what it can do
    and to stand in for the desktop's file manager."""

    def _test_call(self, method, parameters=None):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.velmora.Test", method, parameters, None, Gio.DBusCallFlags.NONE,
                      10000, None)

    def set_capabilities(self, capabilities):
        self._test_call("SetCapabilities", GLib.Variant("(as)", (capabilities,)))

    def own_file_manager(self):
        self._test_call("OwnFileManager")
        wait_for(lambda: self.events("file-manager-ready"), message="the file manager")


class DownloadTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.notifications = Desktop(self.root).start()
        self.addCleanup(self.notifications.stop)
        self.server_started = False

    def open_files_page(self, folder_name="Downloads"):
        """Starts the program on the files page, with the desktop's download
        folder named `folder_name` under the home folder."""
        if not self.server_started:
            self.server.set_mode({"page": "arquivos"})
            self.server.start()
            self.server_started = True
        program = self.program()
        with open(os.path.join(program.config_home, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="$HOME/{folder_name}"\n')
        program.start()
        window = program.wait_main_window()
        wait_for(lambda: "/api/resultado?caso=pronto&valor=arquivos" in
                 [r["path"] for r in self.server.requests()], 30, message="the files page")
        wait_for(lambda: program.title() == "Arquivos \u2014 VELMORA IA", 10,
                 message="the page's title")
        self.folder = os.path.join(program.root, folder_name)
        return program, window

    def test_text_in_a_notice_is_shown_as_written_by_servers_that_read_markup_and_those_that_do_not(
            self):
        # The folder's name is the user's, but the same path carries a page's
        # file names: markup in it must reach the desktop as text.
        folder_name = "Baixados <b>negrito</b> &amp; cia"
        runs = ((["actions", "body", "body-markup"],
                 "Baixados &lt;b&gt;negrito&lt;/b&gt; &amp;amp; cia"),
                (["actions", "body"], folder_name))
        for run, (capabilities, body_text) in enumerate(runs, 1):
            with self.subTest(capabilities=capabilities):
                # Asked by the program when it starts.
                self.notifications.set_capabilities(capabilities)
                program, window = self.open_files_page(folder_name)
                click(window, *RELATORIO)
                notice = self.notifications.wait_shown(DONE, run)[-1]
                self.assertEqual(
                    notice["body"],
                    "relat\u00f3rio.txt \u2014 salvo em " + os.path.join(
                        program.root, body_text))
                self.assertEqual(self.files(), ["relat\u00f3rio.txt"])
                if run == 1:
                    screenshot("download-notice-markup")
                program.stop()

    def files(self):
        return sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def test_a_download_lands_whole_under_its_name_and_a_second_does_not_overwrite_it(self):
        program, window = self.open_files_page()
        click(window, *RELATORIO)
        (notice,) = self.notifications.wait_shown(DONE)
        self.assertEqual(self.files(), ["relat\u00f3rio.txt"])
        self.assertEqual(self.read("relat\u00f3rio.txt"), "conte\u00fado do relat\u00f3rio\n".encode())
        self.assertEqual(notice["app"], "VELMORA IA")
        self.assertIsNotNone(notice["image"], "the program's icon")
        self.assertTrue(notice["body"].startswith("relat\u00f3rio.txt"), notice["body"])
        self.assertEqual(notice["actions"].get("pasta"), "Abrir pasta")
        screenshot("download-done")

        # The same file again, then a link with a download attribute.
        os.chmod(os.path.join(self.folder, "relat\u00f3rio.txt"), 0o444)
        click(window, *RELATORIO)
        second = self.notifications.wait_shown(DONE, 2)[-1]
        self.assertTrue(second["body"].startswith("relat\u00f3rio (1).txt"), second["body"])
        click(window, *DADOS)
        self.notifications.wait_shown(DONE, 3)
        self.assertEqual(self.files(), ["dados.csv", "relat\u00f3rio (1).txt", "relat\u00f3rio.txt"])
        self.assertEqual(self.read("relat\u00f3rio (1).txt"), self.read("relat\u00f3rio.txt"))
        self.assertEqual(self.read("dados.csv"), b"a;b\n1;2\n")
        # Downloads never replace the page in the window.
        self.assertEqual(program.title(), "Arquivos \u2014 VELMORA IA")
        self.assertEqual(self.notifications.shown(FAILED), [])

    def test_a_hostile_name_stays_inside_the_folder(self):
        program, window = self.open_files_page()
        click(window, *HOSTIL)
        (notice,) = self.notifications.wait_shown(DONE)
        self.assertEqual(self.files(), ["fora.txt"])
        self.assertEqual(self.read("fora.txt"), b"hostil\n")
        for outside in (program.root, os.path.dirname(program.root)):
            self.assertFalse(os.path.exists(os.path.join(outside, "fora.txt")), outside)

    def test_a_failed_download_leaves_no_file_and_says_so(self):
        program, window = self.open_files_page()
        click(window, *QUEBRADO)
        (notice,) = self.notifications.wait_shown(FAILED)
        self.assertIn("\u201cquebrado.bin\u201d", notice["body"])
        self.assertEqual(self.files(), [])
        self.assertEqual(self.notifications.shown(DONE), [])
        self.assertEqual(program.title(), "Arquivos \u2014 VELMORA IA")

    def test_a_long_download_shows_its_progress_in_one_notice_that_then_tells_the_end(self):
        program, window = self.open_files_page()
        click(window, *GRANDE)
        progress = self.notifications.wait_shown("Baixando \u201cgrande.bin\u201d")
        # While it runs, the file is there only under a temporary name.
        running = self.files()
        self.assertNotIn("grande.bin", running)
        self.assertTrue(any(".part" in name for name in running), running)
        # The notice once the desktop has had time to draw it: at its next update.
        self.notifications.wait_shown("Baixando \u201cgrande.bin\u201d", 2)
        screenshot("download-progress")
        (done,) = self.notifications.wait_shown(DONE)
        self.assertEqual(self.files(), ["grande.bin"])
        self.assertEqual(os.path.getsize(os.path.join(self.folder, "grande.bin")), 3_072_000)
        # One notice, replaced in place: the progress updates and the end.
        self.assertEqual(done["replaces"], progress[0]["id"])
        values = [n["progress"] for n in self.notifications.shown("Baixando \u201cgrande.bin\u201d")]
        self.assertTrue(all(0 <= v <= 100 for v in values), values)
        self.assertIn("% \u2014 ", progress[0]["body"])

    def test_clicking_the_notice_shows_the_file_in_its_folder_and_never_opens_it(self):
        program, window = self.open_files_page()
        # Folders and the file's own type open with the recorder, so opening
        # the file would be seen.
        with open(os.path.join(program.config_home, "mimeapps.list"), "a") as f:
            f.write("inode/directory=velmora-e2e-browser.desktop\n"
                    "text/plain=velmora-e2e-browser.desktop\n")
        folder_uri = pathlib.Path(self.folder).as_uri()

        # Without a file manager on the bus, the folder opens.
        click(window, *RELATORIO)
        (first,) = self.notifications.wait_shown(DONE)
        self.assertEqual(first["actions"].get("default"), "Mostrar na pasta")
        self.notifications.invoke(first["id"], "default")
        wait_for(program.opened_urls, 10, message="the folder handed to the desktop")
        # The desktop hands a local folder to its handler as a path or a URI.
        self.assertEqual([urllib.parse.unquote(urllib.parse.urlsplit(u).path)
                          for u in program.opened_urls()], [self.folder])

        # With one, it shows the file, selected, and is handed the click's token.
        self.notifications.own_file_manager()
        click(window, *RELATORIO)
        second = self.notifications.wait_shown(DONE, 2)[-1]
        self.notifications.invoke(second["id"], "default", "token-do-clique")
        (shown,) = wait_for(lambda: self.notifications.events("show-items"), 10,
                            message="the file shown by the file manager")
        self.assertEqual([urllib.parse.unquote(u) for u in shown["uris"]],
                         [urllib.parse.unquote(folder_uri + "/relat\u00f3rio (1).txt")])
        self.assertEqual(shown["startup_id"], "token-do-clique")
        self.assertEqual(len(program.opened_urls()), 1, "nothing more opened")

    def test_the_notice_opens_the_folder(self):
        program, window = self.open_files_page()
        # The desktop's handler for folders is the recorder too.
        with open(os.path.join(program.config_home, "mimeapps.list"), "a") as f:
            f.write("inode/directory=velmora-e2e-browser.desktop\n")
        click(window, *RELATORIO)
        (notice,) = self.notifications.wait_shown(DONE)
        self.notifications.invoke(notice["id"], "pasta")
        wait_for(program.opened_urls, 10, message="the folder handed to the desktop")
        (opened,) = program.opened_urls()
        self.assertEqual(urllib.parse.unquote(urllib.parse.urlsplit(opened).path), self.folder)
