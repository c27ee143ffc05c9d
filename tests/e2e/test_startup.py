"""The program starts, shows its start page and reaches the Workspace."""

import glob
import os
import time
import unittest

from harness import (APP_ID, WORK, E2ETestCase, copy_without_guard_module, count_pixels,
                     descendant_processes, loading_panel_shown, offline_panel_shown, screenshot,
                     wait_for, web_processes)

WORKSPACE_TITLE_SUFFIX = " \u2014 VELMORA IA"
EGL_VENDOR_LIST = "__EGL_VENDOR_LIBRARY_FILENAMES"


def maps_egl_driver(pid):
    """Whether the process has loaded the EGL driver of the system's graphics."""
    with open(f"/proc/{pid}/maps") as f:
        return "libEGL_mesa" in f.read()


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().decode(errors="replace").split("\0")
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


class StartupTest(E2ETestCase):
    def wait_workspace_title(self, program, timeout=30):
        wait_for(lambda: program.title().endswith(WORKSPACE_TITLE_SUFFIX), timeout,
                 message="the Workspace's title in the window title")

    def test_window_probes_the_server_then_opens_the_workspace(self):
        self.server.set_mode({"status_delay": 5})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        wait_for(lambda: loading_panel_shown(window), 10, message="the loading panel")
        self.assertEqual(program.title(), "VELMORA IA")
        geometry = program.geometry()
        self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (1280, 720))
        # Centred on the 1920 x 1080 screen.
        self.assertEqual((geometry["X"], geometry["Y"]), (320, 180))
        screenshot("start-page-loading")

        self.wait_workspace_title(program)
        paths = self.server.paths()
        self.assertEqual(paths[:2], ["/api/status", "/workspace"])
        screenshot("workspace")

    def test_a_page_without_a_background_of_its_own_is_drawn_on_white(self):
        # The start page's dark is the window's only while the start page shows.
        self.server.set_mode({"page": "sem-fundo"})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        wait_for(lambda: program.title() == "Sem fundo" + WORKSPACE_TITLE_SUFFIX, 30,
                 message="the page without a background")
        wait_for(lambda: count_pixels(screenshot("probe", window, WORK), (255, 255, 255)) > 800_000,
                 10, message="the page drawn on white")
        screenshot("page-without-background", window)

    @unittest.skipIf(glob.glob("/dev/dri/renderD*"),
                     "with a GPU the window process composites the page itself")
    def test_without_a_gpu_only_the_web_process_loads_the_graphics_driver(self):
        self.server.start()
        mesa = "/usr/share/glvnd/egl_vendor.d/50_mesa.json"
        # A vendor list the user set reaches the web process as it was.
        for name, vendors in (("the system's vendors", None), ("the user's own list", mesa)):
            with self.subTest(name):
                program = self.program()
                program.env.pop(EGL_VENDOR_LIST, None)
                if vendors:
                    program.env[EGL_VENDOR_LIST] = vendors
                program.start()
                program.wait_main_window()
                self.wait_workspace_title(program)
                web = web_processes(program)
                self.assertEqual(len(web), 1)
                self.assertFalse(maps_egl_driver(program.process.pid))
                self.assertTrue(maps_egl_driver(web[0]))
                # Every process the engine starts (the web and the network
                # process) gets the list back, not the emptied one.
                engine = [pid for pid, name in descendant_processes(program.process.pid)
                          if name.startswith("WebKit")]
                self.assertEqual(len(engine), 2)
                for pid in engine:
                    self.assertEqual(environment(pid).get(EGL_VENDOR_LIST), vendors)
                program.stop()

    def test_offline_panel_until_the_server_answers(self):
        program = self.program().start()
        window = program.wait_main_window()
        self.assertEqual(program.title(), "VELMORA IA")
        wait_for(lambda: offline_panel_shown(window), 15, message="the offline panel")
        screenshot("offline-panel")

        self.server.start()
        # The page tries again every 15 s while offline.
        self.wait_workspace_title(program, timeout=40)
        self.assertEqual(self.server.paths()[:2], ["/api/status", "/workspace"])

    def test_failed_workspace_load_goes_back_to_the_start_page(self):
        self.server.start()
        # The navigation guard runs the error page's redirect in the page; a
        # program without the guard has the engine run it.
        for name, binary in (("guarded", None),
                             ("without the guard", copy_without_guard_module(self.root))):
            with self.subTest(name):
                self.server.set_mode({"workspace": "reset"})
                first = len(self.server.paths())
                program = self.program(binary=binary).start()
                program.wait_main_window()
                # The reset load ends on the engine's error page, which sends the
                # window back to the start page, whose probe reaches the server
                # again. (The network layer may retry a reset request once, so
                # /workspace can repeat.)
                def probed_again_after_workspace():
                    paths = self.server.paths()[first:]
                    return ("/workspace" in paths
                            and "/api/status" in paths[paths.index("/workspace"):])
                wait_for(probed_again_after_workspace, 30,
                         message="a second probe after the failed load")
                self.assertEqual(program.title(), "VELMORA IA")

                self.server.set_mode({})
                self.wait_workspace_title(program, timeout=40)
                program.stop()

    def test_closing_the_window_hides_it_and_the_program_keeps_running(self):
        self.server.start()
        program = self.program().start()
        program.wait_main_window()
        self.wait_workspace_title(program)
        # Closing hides the window only while the tray shows the icon.
        self.tray_watcher.wait_registration(program)
        program.request_close()
        wait_for(lambda: not program.is_mapped(), 30, message="the window to hide")
        time.sleep(1)
        self.assertTrue(program.running())
        self.assertFalse(program.is_mapped())

    def test_sign_in_survives_a_restart(self):
        self.server.start()
        first = self.program().start()
        first.wait_main_window()
        self.wait_workspace_title(first)
        first.stop()
        self.assertEqual(first.process.returncode, 0)

        second = self.program(root=first.root).start()
        second.wait_main_window()
        wait_for(lambda: any(r["path"].startswith("/workspace") and "sessao=abc123" in r["cookie"]
                             for r in self.server.requests()), 30,
                 message="the Workspace request carrying the saved session cookie")

    def test_data_folder_that_cannot_be_created_ends_with_101(self):
        blocker = os.path.join(self.root, "not-a-folder")
        open(blocker, "w").close()
        program = self.program(env={"XDG_DATA_HOME": os.path.join(blocker, "data")}).start()
        self.assertEqual(program.wait_exit(), 101)
        self.assertTrue(program.stderr_text().startswith("Failed to setup app: "),
                        program.stderr_text())
        # The state file is written only at the exit that follows a quit.
        self.assertFalse(os.path.exists(os.path.join(program.config_home, APP_ID,
                                                     ".window-state.json")))
