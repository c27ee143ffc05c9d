"""Faults of the web side survived: the engine's content process dies, and the
Workspace server resets connections, answers slowly or sends edge error pages.
The user always ends on the Workspace again, and the sign-in is kept."""

import os
import signal
import subprocess
import time

from harness import (HOST, E2ETestCase, click, loading_panel_shown, offline_panel_shown,
                     screenshot, wait_for, web_processes)

WORKSPACE_TITLE = "Projetos \u2014 VELMORA IA"
SUFFIX = " \u2014 VELMORA IA"
SESSION_COOKIE = "sessao=abc123"


def kill_web_processes(program):
    """Kills every content process of the program, as a crash or the system's
    out-of-memory killer would, and returns their ids."""
    victims = wait_for(lambda: web_processes(program), 10, message="a web content process")
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    return victims


def after(paths, first, then):
    """Whether `then` occurs after the first occurrence of `first`."""
    return first in paths and then in paths[paths.index(first) + 1:]


class FaultsTestCase(E2ETestCase):
    def wait_workspace(self, program, timeout=45):
        wait_for(lambda: program.title() == WORKSPACE_TITLE, timeout,
                 message="the Workspace, its title mirrored into the window title")

    def open_workspace(self, mode=None):
        self.server.set_mode(mode or {})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        self.wait_workspace(program)
        return program, window

    def recoveries_reported(self):
        """What the Workspace pages read from __VELMORA_IA__.recuperacoes."""
        return [r["path"].split("n=", 1)[1] for r in self.server.requests()
                if r["path"].startswith("/api/recuperacoes")]


class WebProcessDeathTest(FaultsTestCase):
    def wait_for_start_over(self, program, window, probes_before, loads_before):
        """The window shows the start page (not a blank view), which probes the
        server and then loads the Workspace, signed in as before."""
        wait_for(lambda: self.server.paths().count("/api/status") > probes_before, 30,
                 message="the start page's probe after the process died")
        wait_for(lambda: loading_panel_shown(window) or offline_panel_shown(window), 20,
                 message="the start page in the window")
        screenshot("start-page-after-web-process-died", window)
        self.assertEqual(program.title(), "VELMORA IA")

        self.server.set_mode({})
        self.wait_workspace(program)
        loads = [r for r in self.server.requests() if r["path"] == "/workspace"][loads_before:]
        self.assertTrue(loads)
        self.assertTrue(all(SESSION_COOKIE in r["cookie"] for r in loads), loads)
        self.assertTrue(program.running())

    def test_killed_content_process_starts_the_window_over_and_keeps_the_sign_in(self):
        program, window = self.open_workspace()
        probes = self.server.paths().count("/api/status")
        loads = self.server.paths().count("/workspace")
        # The probe waits, so the start page stays on screen to be seen.
        self.server.set_mode({"probe": "hold"})
        kill_web_processes(program)
        self.wait_for_start_over(program, window, probes, loads)
        screenshot("workspace-after-web-process-died", window)

    def test_content_processes_that_keep_dying_still_end_on_the_workspace(self):
        program, window = self.open_workspace()
        probes = self.server.paths().count("/api/status")
        loads = self.server.paths().count("/workspace")
        self.server.set_mode({"probe": "hold"})
        kill_web_processes(program)
        # Each new process is killed again once it shows the start page, twice:
        # the window keeps starting over, waiting a little longer each time.
        for _ in range(2):
            probes_now = self.server.paths().count("/api/status")
            wait_for(lambda: self.server.paths().count("/api/status") > probes_now, 30,
                     message="the start page's probe")
            kill_web_processes(program)
        self.wait_for_start_over(program, window, probes + 2, loads)

    def test_content_process_that_stops_answering_is_ended_and_the_window_starts_over(self):
        # A page stuck in a script loop, as the window sees it: its process
        # answers nothing any more.
        program, window = self.open_workspace()
        probes = self.server.paths().count("/api/status")
        loads = self.server.paths().count("/workspace")
        stuck = wait_for(lambda: web_processes(program), 10, message="a web content process")
        self.server.set_mode({"probe": "hold"})
        for pid in stuck:
            os.kill(pid, signal.SIGSTOP)
        try:
            # The user presses a key; the engine finds the page not answering.
            subprocess.run(["xdotool", "key", "--window", str(window), "Down"], check=True)
            # The window gives it the sustained time, then ends it.
            wait_for(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in stuck), 90,
                     message="the process that stopped answering to be ended")
        finally:
            for pid in stuck:
                if os.path.exists(f"/proc/{pid}"):
                    os.kill(pid, signal.SIGCONT)
        self.wait_for_start_over(program, window, probes, loads)

    def test_pop_up_whose_process_died_closes_and_the_main_window_starts_over(self):
        program, window = self.open_workspace()
        click(window, 560, 80)
        wait_for(lambda: len(program.visible_windows()) == 2, 15, message="a pop-up window")
        probes = self.server.paths().count("/api/status")
        kill_web_processes(program)
        wait_for(lambda: program.visible_windows() == [window], 20,
                 message="the pop-up to close, the main window to stay")
        wait_for(lambda: self.server.paths().count("/api/status") > probes, 30,
                 message="the start page's probe")
        self.wait_workspace(program)
        self.assertEqual(program.visible_windows(), [window])
        self.assertEqual(program.opened_urls(), [])


class ServerFaultsTest(FaultsTestCase):
    def test_probe_connection_reset_shows_the_offline_panel_until_the_server_answers(self):
        self.server.set_mode({"probe": "reset"})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        wait_for(lambda: offline_panel_shown(window), 20, message="the offline panel")
        self.assertEqual(program.title(), "VELMORA IA")
        self.assertNotIn("/workspace", self.server.paths())

        self.server.set_mode({})
        # The page tries again every 15 s while offline.
        self.wait_workspace(program)

    def test_probe_slower_than_its_limit_counts_as_offline(self):
        # The answer comes 12 s after the probe, 4 s after the page gave up.
        self.server.set_mode({"status_delay": 12})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        wait_for(lambda: offline_panel_shown(window), 25, message="the offline panel")
        # The next probe, 15 s after the page loaded, starts after the late
        # answer came; it is given up too, and the late answer led nowhere.
        wait_for(lambda: self.server.paths().count("/api/status") >= 2, 30,
                 message="the second probe")
        wait_for(lambda: offline_panel_shown(window), 25, message="the offline panel again")
        self.assertNotIn("/workspace", self.server.paths())
        self.assertEqual(program.title(), "VELMORA IA")

        self.server.set_mode({})
        self.wait_workspace(program)

    def test_slow_workspace_keeps_the_loading_panel_past_the_probe_limit(self):
        self.server.set_mode({"workspace_delay": 20})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        wait_for(lambda: "/workspace" in self.server.paths(), 30, message="the Workspace request")
        # Longer than the probe's own limit: the answered probe's give-up timer
        # is gone, so the page keeps waiting for the Workspace.
        time.sleep(10)
        self.assertTrue(loading_panel_shown(window))
        self.assertFalse(offline_panel_shown(window))
        self.assertEqual(program.title(), "VELMORA IA")
        self.wait_workspace(program, timeout=40)
        self.assertEqual(self.server.paths().count("/api/status"), 1)

    def test_workspace_resets_in_a_row_each_go_back_to_the_start_page(self):
        program = self.program()
        self.server.set_mode({"workspace_sequence": ["reset", "reset", "reset"]})
        self.server.start()
        program.start()
        program.wait_main_window()
        self.wait_workspace(program, timeout=90)
        paths = self.server.paths()
        # Each failed load came back to the start page, whose probe found the
        # server; no error page stayed in the window.
        self.assertEqual(paths.count("/api/status"), 4, paths)
        self.assertEqual(paths[0], "/api/status")
        self.assertEqual(self.recoveries_reported(), ["0"])

    def test_edge_error_pages_in_a_row_recover_in_place(self):
        self.server.set_mode({"workspace_sequence": [502, 522, 503, 504]})
        self.server.start()
        program = self.program().start()
        window = program.wait_main_window()
        # The fourth error page waits 8 s before it reloads: long enough to see
        # its overlay cover the window.
        wait_for(lambda: program.title() == f"{HOST} | 504: Gateway time-out{SUFFIX}", 40,
                 message="the fourth edge error page")
        self.assertTrue(offline_panel_shown(window),
                        "the recovery overlay's \"Tentar agora\" button")
        screenshot("edge-error-recovery-overlay", window)

        self.wait_workspace(program, timeout=40)
        wait_for(self.recoveries_reported, 10, message="the Workspace to read its recoveries")
        self.assertEqual(self.recoveries_reported(), ["4"])
        # Reloaded in place each time: the start page was never shown again.
        self.assertEqual(self.server.paths()[:6], ["/api/status"] + ["/workspace"] * 5)
        self.assertEqual(self.server.paths().count("/api/status"), 1)

    def test_retry_of_an_edge_error_that_cannot_connect_goes_back_to_the_start_page(self):
        self.server.set_mode({"workspace_sequence": [503, "reset"]})
        self.server.start()
        program = self.program().start()
        program.wait_main_window()
        self.wait_workspace(program, timeout=60)
        paths = self.server.paths()
        self.assertEqual(paths[:2], ["/api/status", "/workspace"])
        self.assertTrue(after(paths[2:], "/workspace", "/api/status"), paths)
        self.assertEqual(paths.count("/api/status"), 2, paths)
        # The failed retry ended the run of error pages without a good page.
        self.assertEqual(self.recoveries_reported(), ["1"])
