"""Downloads from pages in the window: saved whole in the download folder
under the server's name made safe, never over another file, with desktop
notices of their progress and end; the page stays in the window."""

import os
import urllib.parse

from harness import E2ETestCase, NotificationServer, click, screenshot, wait_for

DONE = "Download conclu\u00eddo"
FAILED = "Falha no download"
# Centres of the fixture page's links.
RELATORIO, HOSTIL, QUEBRADO, GRANDE, DADOS = (120, 40), (340, 40), (560, 40), (780, 40), (1000, 40)


class DownloadTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.notifications = NotificationServer(self.root).start()
        self.addCleanup(self.notifications.stop)

    def open_files_page(self):
        self.server.set_mode({"page": "arquivos"})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        wait_for(lambda: "/api/resultado?caso=pronto&valor=arquivos" in
                 [r["path"] for r in self.server.requests()], 30, message="the files page")
        wait_for(lambda: program.title() == "Arquivos \u2014 VELMORA IA", 10,
                 message="the page's title")
        self.folder = os.path.join(program.root, "Downloads")
        return program, window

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
