"""The document script in a real engine: edge error recovery, session
counters, the open-in-web button and shortcut, and the iframe poll."""

import unittest

from harness import (FAKE_CLOCK, WORKSPACE_HOST, EngineTest, Reply, document_script,
                     start_page, refused_port)

WEB_URL = f"https://{WORKSPACE_HOST}/workspace"
OPEN_IN_WEB = WEB_URL + "#velmora-ia-web"

EDGE_ERROR = (
    "<title>Worker exceeded resource limits | Error 1102</title>"
    "<h1>Error 1102</h1><p>Ray ID: 7f0000000000</p>"
)
GOOD = "<title>Workspace</title><p>Tudo certo</p>"

OVERLAY_PARTS = """(function () {
  var o = document.getElementById("velmoraia-recuperando");
  return o && Array.prototype.map.call(o.children, function (c) {
    return c.tagName.toLowerCase() + ":" + c.textContent;
  });
})()"""

BUTTON_COUNT = 'document.querySelectorAll("#velmoraia-abrir-web").length'
FRAME = 'document.querySelector("iframe")'


def key(ctrl, shift, key_text, alt=False, target="document"):
    """Dispatches a keydown and tells whether the page prevented its default."""
    return (f"!{target}.dispatchEvent(new KeyboardEvent('keydown', {{key: '{key_text}', "
            f"ctrlKey: {str(ctrl).lower()}, shiftKey: {str(shift).lower()}, "
            f"altKey: {str(alt).lower()}, bubbles: true, cancelable: true}}))")


def waiting_message(attempt):
    suffix = f" (tentativa {attempt})" if attempt else ""
    return f"Tentando de novo automaticamente{suffix}\u2026"


class DocumentScript(EngineTest, unittest.TestCase):

    def open(self):
        return self.open_page([FAKE_CLOCK, document_script()])

    def url(self, path):
        return self.server.origin() + path

    def session(self, page, name):
        return page.js(f'sessionStorage.getItem("{name}")')

    def wait_for_frame(self, page, path):
        page.wait_for_js(f"{FRAME} && {FRAME}.contentDocument && "
                         f"{FRAME}.contentDocument.readyState === 'complete' && "
                         f"{FRAME}.contentDocument.URL.indexOf('{path}') !== -1",
                         f"the iframe to load {path}")

    def test_edge_errors_in_a_row_back_off_and_number_the_attempts(self):
        self.server.routes["/workspace/projetos"] = Reply(EDGE_ERROR, status=503)
        page = self.open()
        page.load(self.url("/workspace/projetos"))
        waits = [(1000, None), (2000, 2), (4000, 3), (8000, 4), (15000, 5), (15000, 6)]
        for index, (wait, attempt) in enumerate(waits):
            with self.subTest(error_page=index + 1):
                parts = page.js(OVERLAY_PARTS)
                self.assertEqual(parts, [
                    "div:", "style:@keyframes velmoraia-g{to{transform:rotate(360deg)}}",
                    "div:O servidor está iniciando", "div:" + waiting_message(attempt),
                    "button:Tentar agora"])
                # One retry timer and no button or poll on an error page.
                self.assertEqual(page.pending_timers(),
                                 [{"delay": wait, "left": wait, "repeat": False}])
                self.assertEqual(page.js(BUTTON_COUNT), 0)
                self.assertEqual(self.session(page, "velmoraia-retry"), str(index + 1))
                page.advance(wait - 1)
                self.assertEqual(len(page.pending_timers()), 1)
                page.expect_load(lambda: page.advance(1))
                self.assertEqual(self.server.count("/workspace/projetos"), index + 2)
        self.assertEqual(page.errors(), [])

    def test_overlay_covers_the_page_above_everything(self):
        self.server.routes["/workspace"] = Reply(EDGE_ERROR, status=503)
        page = self.open()
        page.load(self.url("/workspace"))
        overlay = page.js("""(function () {
          var o = document.getElementById("velmoraia-recuperando");
          var s = getComputedStyle(o);
          return [o.parentNode === document.body, o.getAttribute("role"), s.position,
                  s.zIndex, s.top, s.left, o.querySelector("button").type,
                  getComputedStyle(o.children[0]).animationName,
                  document.documentElement.getAttribute("data-velmora-ia")];
        })()""")
        self.assertEqual(overlay, [True, "status", "fixed", "2147483647", "0px", "0px", "button",
                                   "velmoraia-g", "1"])
        # The page underneath stays in place.
        self.assertEqual(page.js('document.querySelector("h1").textContent'), "Error 1102")

    def test_tentar_agora_retries_at_once(self):
        self.server.routes["/workspace"] = [Reply(EDGE_ERROR, status=502), Reply(GOOD)]
        page = self.open()
        page.load(self.url("/workspace"))
        page.expect_load(
            lambda: page.run('document.querySelector("#velmoraia-recuperando button").click();'))
        self.assertEqual(self.server.count("/workspace"), 2)
        self.assertIsNone(page.js(OVERLAY_PARTS))
        self.assertEqual(page.js(BUTTON_COUNT), 1)

    def test_session_renewal_error_returns_to_the_workspace_after_1500_ms(self):
        self.server.routes["/login"] = Reply(GOOD)
        self.server.routes["/api/auth/refresh"] = Reply(EDGE_ERROR, status=503)
        page = self.open()
        page.load(self.url("/login"))
        # Two errors before it: the wait stays 1500 ms whatever the count.
        page.run('sessionStorage.setItem("velmoraia-retry", "2");')
        page.load(self.url("/api/auth/refresh"))
        self.assertEqual(page.js(OVERLAY_PARTS)[3], "div:" + waiting_message(3))
        self.assertEqual(page.pending_timers(), [{"delay": 1500, "left": 1500, "repeat": False}])
        page.advance(1499)
        self.assertEqual(page.blocked_navigations, [])
        page.advance(1)
        page.wait_until(lambda: page.blocked_navigations, "the return to the Workspace")
        self.assertEqual(page.blocked_navigations, [WEB_URL])
        # The used renewal URL is never asked for again.
        self.assertEqual(self.server.count("/api/auth/refresh"), 1)

    def test_session_counters_after_a_run_of_errors(self):
        self.server.routes["/workspace"] = [Reply(EDGE_ERROR, status=503)] * 3 + [Reply(GOOD)]
        self.server.routes["/workspace/chat"] = Reply(GOOD)
        page = self.open()
        page.load(self.url("/workspace"))
        for wait in (1000, 2000, 4000):
            page.expect_load(lambda: page.advance(wait))
        self.assertIsNone(page.js(OVERLAY_PARTS))
        self.assertIsNone(self.session(page, "velmoraia-retry"))
        self.assertEqual(self.session(page, "velmoraia-retry-ultima"), "3")
        self.assertEqual(page.js("__VELMORA_IA__.recuperacoes"), 3)
        page.load(self.url("/workspace/chat"))
        self.assertIsNone(self.session(page, "velmoraia-retry"))
        self.assertEqual(self.session(page, "velmoraia-retry-ultima"), "3")
        self.assertEqual(page.js("__VELMORA_IA__.recuperacoes"), 3)

    def test_a_count_that_is_no_number_starts_the_back_off_afresh(self):
        self.server.routes["/login"] = Reply(GOOD)
        self.server.routes["/workspace"] = Reply(EDGE_ERROR, status=503)
        page = self.open()
        page.load(self.url("/login"))
        page.run('sessionStorage.setItem("velmoraia-retry", "abc");')
        page.load(self.url("/workspace"))
        self.assertEqual(page.pending_timers(), [{"delay": 1000, "left": 1000, "repeat": False}])
        self.assertEqual(self.session(page, "velmoraia-retry"), "1")

    def test_recognises_edge_errors_and_bare_server_error_texts(self):
        plain = "text/plain; charset=utf-8"

        def long_text(length):
            text = "Internal Server Error "
            return text + "x" * (length - len(text))

        cases = [
            (EDGE_ERROR, "text/html", True),
            ("<title>worker threw: error 1102</title><p>x</p>", "text/html", True),
            ("<title>Erro</title><h1>ERROR 522</h1>", "text/html", True),
            ("<title>Error 504</title>", "text/html", True),
            ("<title>Error 501</title>", "text/html", False),
            # Only the first heading is read.
            ("<title>x</title><h1>Indisponível</h1><h1>Error 522</h1>", "text/html", False),
            ("<h1>The worker exceeded resource limits</h1>", "text/html", True),
            ("Bad Gateway", plain, True),
            ("Gateway Timeout", plain, True),
            ("\n  gateway time-out\n", plain, True),
            ("<p>Service Unavailable</p>", "text/html", True),
            (long_text(299), plain, True),
            (long_text(300), plain, False),
            ("Erro: Bad Gateway", plain, False),
            (GOOD, "text/html", False),
        ]
        page = self.open()
        for index, (body, content_type, is_error) in enumerate(cases):
            with self.subTest(body=body[:40], length=len(body)):
                self.server.routes["/login"] = Reply(body, status=502, content_type=content_type)
                page.load(self.url(f"/login?caso={index}"))
                self.assertEqual(page.js(OVERLAY_PARTS) is not None, is_error)
                self.assertEqual(page.js('document.documentElement.getAttribute("data-velmora-ia")'),
                                 "1")
        self.assertEqual(page.errors(), [])

    def test_button_only_on_workspace_pages(self):
        cases = [("/workspace", True), ("/workspace/", True), ("/workspace/chat/1", True),
                 ("/workspaces", False), ("/workspace-x", False), ("/Workspace", False),
                 ("/login", False)]
        page = self.open()
        for path, has_button in cases:
            with self.subTest(path=path):
                self.server.routes[path] = Reply(GOOD)
                page.load(self.url(path))
                self.assertEqual(page.js(BUTTON_COUNT), 1 if has_button else 0)
                self.assertEqual(page.pending_timers(),
                                 [{"delay": 1000, "left": 1000, "repeat": True}]
                                 if has_button else [])
                self.assertEqual(page.js('document.documentElement.getAttribute("data-velmora-ia")'),
                                 "1")
                self.assertEqual(page.js("__VELMORA_IA__.recuperacoes"), 0)

    def test_open_in_web_button(self):
        self.server.routes["/workspace"] = Reply(GOOD)
        page = self.open()
        page.load(self.url("/workspace"))
        button = page.js("""(function () {
          var b = document.getElementById("velmoraia-abrir-web");
          var s = getComputedStyle(b);
          var svg = b.querySelector("svg");
          return [b.parentNode === document.body, b.type, b.title, b.getAttribute("aria-label"),
                  b.textContent, s.position, s.right, s.bottom, s.zIndex, s.opacity,
                  svg.getAttribute("viewBox"), svg.getAttribute("aria-hidden"),
                  Array.prototype.map.call(svg.querySelectorAll("path"),
                                           function (p) { return p.getAttribute("d"); }),
                  getComputedStyle(svg).width, b.lastElementChild.tagName];
        })()""")
        self.assertEqual(button, [
            True, "button", "Abrir o Workspace no navegador (Ctrl+Shift+O)", "Abrir na web",
            "Abrir na web", "fixed", "14px", "34px", "2147483646", "0.6", "0 0 24 24", "true",
            ["M14 3h7v7", "M10 14 21 3",
             "M21 14v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h5"],
            "13px", "SPAN"])
        page.run('document.getElementById("velmoraia-abrir-web").click();')
        page.wait_until(lambda: page.new_windows, "a new window")
        self.assertEqual(page.new_windows, [OPEN_IN_WEB])

    def test_the_pages_styles_never_reach_the_button(self):
        self.server.routes["/workspace"] = Reply(
            "<title>Workspace</title><style>"
            "button{display:block;width:100%;height:300px;margin:40px;background:red;"
            "position:static;font-size:40px;visibility:visible}"
            "span{display:block;font-size:50px;padding:30px}"
            "svg{width:100%;height:200px}</style><p>x</p>")
        page = self.open()
        page.load(self.url("/workspace"))
        box = page.js("""(function () {
          var b = document.getElementById("velmoraia-abrir-web");
          var r = b.getBoundingClientRect();
          var s = getComputedStyle(b);
          var svg = getComputedStyle(b.querySelector("svg"));
          return [s.display, s.position, s.backgroundColor, s.fontSize,
                  r.width < 200, r.height < 40, svg.width, svg.height,
                  getComputedStyle(b.lastElementChild).fontSize,
                  getComputedStyle(b.lastElementChild).paddingTop];
        })()""")
        self.assertEqual(box, ["flex", "fixed", "rgba(20, 20, 24, 0.82)", "12px", True, True,
                               "13px", "13px", "12px", "0px"])

    def test_no_second_button(self):
        self.server.routes["/workspace"] = Reply(
            '<title>Workspace</title><button id="velmoraia-abrir-web">Da página</button>')
        page = self.open()
        page.load(self.url("/workspace"))
        self.assertEqual(page.js(BUTTON_COUNT), 1)
        self.assertEqual(page.js('document.getElementById("velmoraia-abrir-web").textContent'),
                         "Da página")
        self.assertEqual(page.js('document.querySelectorAll("style").length'), 0)
        self.assertEqual(page.pending_timers(), [])

    def test_ctrl_shift_o_opens_the_workspace_in_the_browser(self):
        self.server.routes["/login"] = Reply(GOOD)
        page = self.open()
        page.load(self.url("/login"))
        # Ctrl+O and Shift+O alone are the page's.
        self.assertFalse(page.js(key(ctrl=True, shift=False, key_text="o")))
        self.assertFalse(page.js(key(ctrl=False, shift=True, key_text="O")))
        self.assertFalse(page.js(key(ctrl=True, shift=True, key_text="p")))
        self.assertTrue(page.js(key(ctrl=True, shift=True, key_text="O")))
        # Alt is not looked at; a lower-case key counts too.
        self.assertTrue(page.js(key(ctrl=True, shift=True, key_text="o", alt=True)))
        page.wait_until(lambda: len(page.new_windows) >= 2, "two new windows")
        self.assertEqual(page.new_windows, [OPEN_IN_WEB, OPEN_IN_WEB])

    def test_iframe_title_is_mirrored_trimmed_and_written_once(self):
        self.server.routes["/workspace"] = Reply(
            '<title>Topo</title><iframe src="/workspace/quadro"></iframe>')
        self.server.routes["/workspace/quadro"] = Reply(
            '<title>\u00a0 Projetos \t\u00a0</title><div aria-label="Baixar apps">Baixar apps</div>')
        self.server.routes["/workspace/outro"] = Reply("<title>Outro</title><p>x</p>")
        page = self.open()
        page.load(self.url("/workspace"))
        self.wait_for_frame(page, "/workspace/quadro")
        page.advance(999)
        self.assertEqual(page.js("document.title"), "Topo")
        page.advance(1)
        self.assertEqual(page.js("document.title"), "Projetos")
        # The same iframe title is not written again over the page's own.
        page.run('document.title = "Da página";')
        page.advance(3000)
        self.assertEqual(page.js("document.title"), "Da página")
        page.run(f'{FRAME}.contentDocument.title = "\\u2003Chat\\u00a0";')
        page.advance(1000)
        self.assertEqual(page.js("document.title"), "Chat")
        page.run(f'{FRAME}.contentDocument.title = "   ";')
        page.advance(1000)
        self.assertEqual(page.js("document.title"), "Chat")

        # The iframe's document is prepared once: style, hidden control, shortcut.
        frame_state = f"""(function () {{
          var d = {FRAME}.contentDocument;
          var styles = d.querySelectorAll("#velmoraia-frame-css");
          var control = d.querySelector('[aria-label="Baixar apps"]');
          return [styles.length, styles[0] && styles[0].textContent,
                  control && getComputedStyle(control).display];
        }})()"""
        self.assertEqual(page.js(frame_state),
                         [1, '[aria-label="Baixar apps"]{display:none!important}', "none"])
        self.assertTrue(page.js(key(True, True, "O", target=f"{FRAME}.contentDocument")))
        page.wait_until(lambda: page.new_windows, "a new window")
        self.assertEqual(page.new_windows, [OPEN_IN_WEB])

        # A new document in the iframe is prepared on the next tick.
        page.run(f'{FRAME}.src = "/workspace/outro";')
        self.wait_for_frame(page, "/workspace/outro")
        page.advance(1000)
        self.assertEqual(page.js(frame_state)[0], 1)
        self.assertEqual(page.js("document.title"), "Outro")
        self.assertEqual(page.errors(), [])

    def test_put_into_every_frame_it_acts_in_the_top_document_only(self):
        # As an engine that runs document scripts in frames too would run it:
        # a frame of the Workspace gets no second button, no second shortcut
        # listener and writes no retry counters.
        self.server.routes["/workspace"] = Reply(
            '<title>Topo</title><iframe src="/workspace/quadro"></iframe>'
            '<iframe id="erro" src="/workspace/erro"></iframe>')
        self.server.routes["/workspace/quadro"] = Reply("<title>Quadro</title><p>q</p>")
        self.server.routes["/workspace/erro"] = Reply(EDGE_ERROR)
        page = self.open_page([FAKE_CLOCK], every_frame_scripts=[document_script()])
        page.load(self.url("/workspace"))
        self.wait_for_frame(page, "/workspace/quadro")
        page.wait_for_js('document.getElementById("erro").contentDocument.readyState === "complete"',
                         "the second iframe to load")
        page.advance(1000)
        frame = f"{FRAME}.contentDocument"
        self.assertEqual(page.js(BUTTON_COUNT), 1)
        self.assertEqual(page.js(f'{frame}.querySelectorAll("#velmoraia-abrir-web").length'), 0)
        self.assertIsNone(page.js(f"{FRAME}.contentWindow.__VELMORA_IA__"))
        self.assertIsNone(self.session(page, "velmoraia-retry"))
        self.assertTrue(page.js(key(True, True, "O", target=frame)))
        # A page's request for a new window reaches the view before its
        # script goes on, so every listener's request is in by now.
        self.assertEqual(page.new_windows, [OPEN_IN_WEB])

    def test_title_left_alone_without_an_iframe(self):
        self.server.routes["/workspace"] = Reply("<title>Topo</title><p>sem quadro</p>")
        page = self.open()
        page.load(self.url("/workspace"))
        page.advance(5000)
        self.assertEqual(page.js("document.title"), "Topo")
        self.assertEqual(page.errors(), [])

    def test_button_steps_aside_while_the_workspace_shows_an_overlay(self):
        self.server.routes["/workspace"] = Reply(
            '<title>Topo</title><iframe src="/workspace/quadro"></iframe>')
        self.server.routes["/workspace/quadro"] = Reply(
            '<title>Quadro</title><div id="raiz"><div data-state="closed"></div></div>')
        page = self.open()
        page.load(self.url("/workspace"))
        self.wait_for_frame(page, "/workspace/quadro")
        visibility = ('[document.getElementById("velmoraia-abrir-web").style.visibility, '
                      'getComputedStyle(document.getElementById("velmoraia-abrir-web")).visibility]')
        page.advance(1000)
        self.assertEqual(page.js(visibility), ["", "visible"])
        for overlay in ('<div data-state="open"></div>',
                        '<aside data-testid="notification-panel"></aside>',
                        '<div role="dialog"></div>', '<ul role="listbox"></ul>'):
            with self.subTest(overlay=overlay):
                page.run(f"{FRAME}.contentDocument.getElementById('raiz')"
                         f".insertAdjacentHTML('beforeend', '{overlay}');")
                page.advance(1000)
                self.assertEqual(page.js(visibility), ["hidden", "hidden"])
                page.run(f"var raiz = {FRAME}.contentDocument.getElementById('raiz');"
                         "raiz.removeChild(raiz.lastElementChild);")
                page.advance(1000)
                self.assertEqual(page.js(visibility), ["", "visible"])

    def test_only_the_globals_elsewhere(self):
        self.server.routes["/workspace"] = Reply(EDGE_ERROR, status=503)
        self.server.routes["/index.html"] = Reply(start_page(f"localhost:{refused_port()}"))
        other_host = self.server.origin("127.0.0.1")
        page = self.open()
        for url in (other_host + "/workspace", other_host + "/index.html"):
            with self.subTest(url=url):
                page.load(url)
                state = page.js("""(function () {
                  var m = window.__VELMORA_IA__;
                  return [m.app, m.versao, window.__MIRANTE__ === m, "recuperacoes" in m,
                          typeof window.__velmoraIaAbrirNaWeb,
                          document.documentElement.hasAttribute("data-velmora-ia"),
                          !!document.getElementById("velmoraia-recuperando"),
                          !!document.getElementById("velmoraia-abrir-web"),
                          sessionStorage.length];
                })()""")
                self.assertEqual(state, [True, "5.5.1", True, False, "function", False, False,
                                         False, 0])
                self.assertFalse(page.js(key(ctrl=True, shift=True, key_text="O")))
        # The function itself still works wherever it is called.
        page.run("window.__velmoraIaAbrirNaWeb();")
        page.wait_until(lambda: page.new_windows, "a new window")
        self.assertEqual(page.new_windows, [OPEN_IN_WEB])


if __name__ == "__main__":
    unittest.main()
