"""The start page in a real engine: the probe of the workspace host, the
offline panel and its retries."""

import unittest

from harness import (DROP, FAKE_CLOCK, HANG, PROBE_COUNTER, EngineTest, Reply, document_script,
                     refused_port, start_page, wait_until)

PANELS = ('[document.getElementById("carregando").hidden, '
          'document.getElementById("offline").hidden]')
PROBING = [False, True]
OFFLINE = [True, False]
PROBES = "window.__sondas"
INTERVAL_ONLY = [{"delay": 15000, "left": None, "repeat": True}]


class StartPage(EngineTest, unittest.TestCase):

    def open_start_page(self, workspace_host=None):
        """Serves the start page built for `workspace_host` (the fixture
        server by default) from another origin, as the shell's local origin
        is, and opens it."""
        host = workspace_host or f"localhost:{self.server.port}"
        self.server.routes["/index.html"] = Reply(start_page(host))
        page = self.open_page([FAKE_CLOCK, PROBE_COUNTER, document_script()])
        page.load(self.server.origin("127.0.0.1") + "/index.html")
        return page

    def wait_offline(self, page):
        page.wait_until(lambda: page.js(PANELS) == OFFLINE, "the offline panel")

    def wait_for_probe_at_server(self, count):
        wait_until(lambda: self.server.count("/api/status") >= count, f"probe {count} at the server")

    def timers(self, page):
        return [dict(timer, left=None) for timer in page.pending_timers()]

    def test_any_answer_leaves_for_the_workspace(self):
        for status in (200, 500, 404):
            with self.subTest(status=status):
                self.server.reset()
                self.server.routes["/api/status"] = Reply("", status=status)
                self.server.routes["/workspace"] = Reply("<title>Workspace</title>")
                page = self.open_start_page()
                target = self.server.origin() + "/workspace"
                page.wait_until(lambda: page.js("location.href") == target, "the workspace URL")
                self.assertEqual(self.server.count("/api/status"), 1)
                self.assertEqual(self.server.count("/workspace"), 1)

    def test_refused_connection_shows_the_offline_panel(self):
        page = self.open_start_page(f"localhost:{refused_port()}")
        self.wait_offline(page)
        texts = page.js("""[document.title, document.documentElement.lang,
            document.querySelector("#carregando p").textContent,
            document.querySelector("#offline h1").textContent,
            document.querySelector("#offline p").textContent,
            document.getElementById("retry").textContent,
            document.getElementById("retry").type]""")
        self.assertEqual(texts, [
            "VELMORA IA", "pt-BR", "Abrindo o Workspace\u2026",
            "Não foi possível conectar ao Workspace",
            "Verifique sua conexão com a internet. O VELMORA IA tenta de novo automaticamente.",
            "Tentar agora", "button"])
        self.assertEqual(page.js(PROBES), 1)
        # The give-up timer went with the failed probe; only the retry tick is left.
        self.assertEqual(self.timers(page), INTERVAL_ONLY)

    def test_a_probe_that_hangs_is_given_up_after_8000_ms(self):
        self.server.routes["/api/status"] = HANG
        page = self.open_start_page()
        self.wait_for_probe_at_server(1)
        page.advance(7999)
        self.assertEqual(page.js(PANELS), PROBING)
        page.advance(1)
        self.wait_offline(page)
        self.assertEqual(self.timers(page), INTERVAL_ONLY)
        self.assertEqual(self.server.count("/workspace"), 0)

    def test_one_probe_at_a_time_from_button_online_event_and_tick(self):
        self.server.routes["/api/status"] = DROP
        page = self.open_start_page()
        self.wait_offline(page)
        self.assertEqual(page.js(PROBES), 1)

        # Several quick clicks and an "online" event during the probe start one.
        self.server.routes["/api/status"] = HANG
        page.run('var b = document.getElementById("retry"); b.click(); b.click(); b.click();'
                 'window.dispatchEvent(new Event("online"));')
        self.assertEqual(page.js(PROBES), 2)
        self.assertEqual(page.js(PANELS), PROBING)
        self.wait_for_probe_at_server(2)
        page.advance(8000)  # t = 8000: given up.
        self.wait_offline(page)

        # The "online" event while offline starts a probe.
        page.run('window.dispatchEvent(new Event("online"));')
        self.assertEqual(page.js(PROBES), 3)
        # The tick at t = 15000 falls while that probe is in flight: nothing.
        page.advance(7000)
        self.assertEqual(page.js(PROBES), 3)
        page.advance(1000)  # t = 16000: given up.
        self.wait_offline(page)
        page.advance(13999)
        self.assertEqual(page.js(PROBES), 3)
        page.advance(1)  # t = 30000: the tick finds the offline panel.
        self.assertEqual(page.js(PROBES), 4)
        self.assertEqual(page.js(PANELS), PROBING)
        page.advance(8000)
        self.wait_offline(page)

        # The server is back: "Tentar agora" reaches the Workspace.
        self.server.routes["/api/status"] = Reply("ok")
        self.server.routes["/workspace"] = Reply("<title>Workspace</title>")
        page.run('document.getElementById("retry").click();')
        target = self.server.origin() + "/workspace"
        page.wait_until(lambda: page.js("location.href") == target, "the workspace URL")
        self.assertEqual(self.server.count("/workspace"), 1)

    def test_after_an_answer_the_offline_panel_never_returns(self):
        self.server.routes["/api/status"] = Reply("", status=503)
        self.server.routes["/workspace"] = HANG  # A slow Workspace.
        page = self.open_start_page()
        wait_until(lambda: self.server.count("/workspace") == 1, "the Workspace request")
        page.advance(45000)
        page.run('document.getElementById("retry").click();'
                 'window.dispatchEvent(new Event("online"));')
        self.assertEqual(page.js(PROBES), 1)
        self.assertEqual(page.js(PANELS), PROBING)
        self.assertEqual(page.js("location.pathname"), "/index.html")


if __name__ == "__main__":
    unittest.main()
