"""The Workspace stays in the window; other addresses go to the browser."""

import subprocess
import time

from harness import E2ETestCase, screenshot, wait_for, HOST

WORKSPACE_URL = f"https://{HOST}/workspace"


def click(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                    "click", "1"], check=True)


def press(window, keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)


class NavigationTest(E2ETestCase):
    def open_workspace(self):
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        wait_for(lambda: program.title().endswith(" \u2014 VELMORA IA"), 30,
                 message="the Workspace")
        # The document script has prepared the page once the iframe's title shows.
        wait_for(lambda: program.title() == "Projetos \u2014 VELMORA IA", 10,
                 message="the iframe title mirrored into the window title")
        return program, window

    def test_frames_of_other_sites_load_in_the_page(self):
        program, _ = self.open_workspace()
        # The title comes from the Workspace's own frame; the other site's
        # frame loads on its own time.
        wait_for(lambda: "/embed" in self.server.paths(), 15, message="the other site's frame")
        self.assertEqual(program.opened_urls(), [])

    def test_link_to_another_site_opens_in_the_browser_and_the_window_stays(self):
        program, window = self.open_workspace()
        def page_requests():
            # The background update check may ask for its manifest meanwhile.
            return [p for p in self.server.paths() if not p.startswith("/downloads/")]
        requests_before = len(page_requests())
        click(window, 120, 80)
        wait_for(lambda: program.opened_urls(), 10, message="the URL handed to the browser")
        self.assertEqual(program.opened_urls(), ["https://outro-site.example/pagina?x=1"])
        time.sleep(1)
        self.assertEqual(program.title(), "Projetos \u2014 VELMORA IA")
        self.assertEqual(len(page_requests()), requests_before)

    def test_entry_path_brings_the_window_to_the_workspace(self):
        program, window = self.open_workspace()
        workspace_loads = self.server.paths().count("/workspace")
        click(window, 340, 80)
        wait_for(lambda: self.server.paths().count("/workspace") > workspace_loads, 10,
                 message="a new load of /workspace")
        # The engine tells a top-frame navigation from a frame's only once its
        # response arrives, so /app/ itself may have been requested; it is never shown.
        wait_for(lambda: program.title() == "Projetos \u2014 VELMORA IA", 10,
                 message="the Workspace again")
        self.assertEqual(program.opened_urls(), [])

    def test_ctrl_shift_o_opens_the_workspace_in_the_browser(self):
        program, window = self.open_workspace()
        press(window, "ctrl+shift+o")
        wait_for(lambda: program.opened_urls(), 10, message="the URL handed to the browser")
        self.assertEqual(program.opened_urls(), [WORKSPACE_URL])

    def test_open_in_web_button_opens_the_workspace_in_the_browser(self):
        program, window = self.open_workspace()
        screenshot("workspace-with-button", window)
        geometry = program.geometry()
        # The button sits 14 px from the right and 34 px from the bottom.
        click(window, geometry["WIDTH"] - 14 - 30, geometry["HEIGHT"] - 34 - 10)
        wait_for(lambda: program.opened_urls(), 10, message="the URL handed to the browser")
        self.assertEqual(program.opened_urls(), [WORKSPACE_URL])

    def test_window_open_of_a_workspace_page_opens_a_second_window(self):
        program, window = self.open_workspace()
        click(window, 560, 80)
        wait_for(lambda: len(program.visible_windows()) >= 2, 15, message="a pop-up window")
        # The pop-up shows before its page has been asked for.
        wait_for(lambda: "/workspace/x" in self.server.paths(), 15,
                 message="the pop-up's page request")
        self.assertEqual(program.opened_urls(), [])
        screenshot("popup-window")
