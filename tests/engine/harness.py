"""Drives the real web engine (WebKitGTK through PyGObject) against a fixture
HTTPS server on 127.0.0.1, with the scripts under test produced from their
templates and a fake clock injected before them."""

import json
import os
import pathlib
import re
import socket
import ssl
import subprocess
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
SOURCE_DIR = pathlib.Path(os.environ.get("VELMORA_SOURCE_DIR", HERE.parent.parent))
PLACEHOLDER = "@VELMORA_WORKSPACE_HOST@"

# The host the document script is built with: the fixture server answers to
# it, so location.hostname matches as it does on the real Workspace.
WORKSPACE_HOST = "localhost"

# Bounds waits for the engine, so that a fault fails the test instead of
# hanging it; nothing is measured against it.
WAIT_LIMIT = 15.0


def template(relative_path, host):
    text = (SOURCE_DIR / relative_path).read_text(encoding="utf-8")
    if PLACEHOLDER not in text:
        raise AssertionError(f"{relative_path} lacks the host placeholder {PLACEHOLDER}")
    return text.replace(PLACEHOLDER, host)


def document_script():
    return template("web/document_script.js", WORKSPACE_HOST)


def start_page_background():
    """The background colour the build fills into the start page, read from
    where the build defines it."""
    settings = (SOURCE_DIR / "cmake/BuildSettings.cmake").read_text(encoding="utf-8")
    found = re.search(r'set\(VELMORA_START_PAGE_BACKGROUND "([0-9a-f]{6})"\)', settings)
    if not found:
        raise AssertionError("cmake/BuildSettings.cmake defines no start page background")
    return found.group(1)


def start_page(host):
    return template("dist/index.html", host).replace(
        "@VELMORA_START_PAGE_BACKGROUND@", start_page_background())


FAKE_CLOCK = (HERE / "fake_clock.js").read_text(encoding="utf-8")

# Counts the page's calls of fetch for "/api/status" as they are made, so that a
# test can tell how many probes a page started without waiting to see whether
# another request reaches the server.
PROBE_COUNTER = """
(function () {
  var fetchReal = window.fetch;
  window.__sondas = 0;
  window.fetch = function (recurso) {
    if (String(recurso).indexOf("/api/status") !== -1) window.__sondas++;
    return fetchReal.apply(this, arguments);
  };
})();
"""


# ---------------------------------------------------------------- certificates


def make_certificates(folder):
    """A test CA and a server certificate for localhost and 127.0.0.1 signed by it."""
    folder = pathlib.Path(folder)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, capture_output=True)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
            "/CN=Velmora engine test CA", "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
            "server.key", "-out", "server.csr")
    (folder / "san.ext").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem")
    return folder / "server.pem", folder / "server.key"


# ---------------------------------------------------------------- fixture server


class Reply:
    """One answer of the fixture server."""

    def __init__(self, body="", status=200, content_type="text/html; charset=utf-8"):
        self.body = body
        self.status = status
        self.content_type = content_type


HANG = "hang"  # Holds the request open until the server stops.
DROP = "drop"  # Closes the connection without an answer.


class FixtureServer:
    """An HTTPS server on 127.0.0.1 that answers by path from a table that
    tests change at will. A route is a Reply, HANG, DROP, or a list of them
    answered in turn (the last one repeats)."""

    def __init__(self, certificate, key):
        self.routes = {}
        self.hits = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(certificate, key)
        fixture = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with fixture._lock:
                    fixture.hits.append(self.path)
                    route = fixture.routes.get(path)
                    if isinstance(route, list):
                        route = route.pop(0) if len(route) > 1 else route[0]
                if route is None:
                    route = Reply("<title>404</title>nada aqui", status=404)
                if route == HANG:
                    fixture._stopping.wait()
                    return
                if route == DROP:
                    self.close_connection = True
                    return
                body = route.body.encode("utf-8")
                self.send_response(route.status)
                self.send_header("Content-Type", route.content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        class Server(ThreadingHTTPServer):
            daemon_threads = True

            # The TLS handshake runs on the request's own thread, so that a
            # slow client never holds up the others.
            def finish_request(self, request, client_address):
                try:
                    secure = tls.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError):
                    return
                try:
                    self.RequestHandlerClass(secure, client_address, self)
                finally:
                    secure.close()

        self._server = Server(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def origin(self, host=WORKSPACE_HOST):
        return f"https://{host}:{self.port}"

    def count(self, path):
        with self._lock:
            return sum(1 for hit in self.hits if hit.split("?", 1)[0] == path)

    def reset(self):
        with self._lock:
            self.routes.clear()
            self.hits.clear()

    def stop(self):
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()


def refused_port():
    """A loopback port with nothing listening on it."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# ---------------------------------------------------------------- engine


def pump(seconds):
    """Runs the GLib main loop for a while so the engine can make progress."""
    fired = []
    GLib.timeout_add(max(1, int(seconds * 1000)), lambda: fired.append(True) and False)
    context = GLib.MainContext.default()
    while not fired:
        context.iteration(True)


def wait_until(condition, what):
    """Lets the engine run until `condition()` holds."""
    deadline = time.monotonic() + WAIT_LIMIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        pump(0.02)


_context = None


def web_context():
    global _context
    if _context is None:
        manager = WebKit2.WebsiteDataManager.new_ephemeral()
        # The fixture server's certificate comes from a CA made for the run.
        manager.set_tls_errors_policy(WebKit2.TLSErrorsPolicy.IGNORE)
        _context = WebKit2.WebContext.new_with_website_data_manager(manager)
        _context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
    return _context


class Page:
    """One web view in a shown window, with the test scripts injected into
    every top-level document at document start, in the given order. It
    records every request for a new window (opening none) and lets through
    only navigations to the given origins (the others are recorded and
    cancelled)."""

    def __init__(self, scripts, allowed_origins, every_frame_scripts=()):
        manager = WebKit2.UserContentManager()
        injected = [(source, WebKit2.UserContentInjectedFrames.TOP_FRAME) for source in scripts]
        # Some engines put a document script into every frame, not only the
        # top document: a script must then hold back in frames by itself.
        injected += [(source, WebKit2.UserContentInjectedFrames.ALL_FRAMES)
                     for source in every_frame_scripts]
        for source, frames in injected:
            manager.add_script(WebKit2.UserScript.new(
                source, frames, WebKit2.UserScriptInjectionTime.START, None, None))
        self.view = WebKit2.WebView(web_context=web_context(), user_content_manager=manager)
        settings = self.view.get_settings()
        # Synthesised key events carry no user gesture; without this the
        # engine would swallow window.open before the test could see it.
        settings.set_javascript_can_open_windows_automatically(True)
        self.window = Gtk.Window()
        self.window.set_default_size(1024, 700)
        self.window.add(self.view)
        self.window.show_all()

        self.allowed_origins = [origin.rstrip("/") + "/" for origin in allowed_origins]
        self.new_windows = []
        self.blocked_navigations = []
        self.loads_finished = 0
        self.view.connect("decide-policy", self._decide)
        self.view.connect("create", self._create)
        self.view.connect("load-changed", self._load_changed)

    def close(self):
        self.window.destroy()
        pump(0.01)

    def _decide(self, view, decision, kind):
        if kind == WebKit2.PolicyDecisionType.NEW_WINDOW_ACTION:
            self.new_windows.append(decision.get_navigation_action().get_request().get_uri())
            decision.ignore()
            return True
        if kind == WebKit2.PolicyDecisionType.NAVIGATION_ACTION:
            uri = decision.get_navigation_action().get_request().get_uri()
            if uri == "about:blank" or any(uri.startswith(o) for o in self.allowed_origins):
                return False
            self.blocked_navigations.append(uri)
            decision.ignore()
            return True
        return False

    # window.open reaches "create"; links and forms aimed at a new window
    # reach the policy decision first.
    def _create(self, view, action):
        self.new_windows.append(action.get_request().get_uri())
        return None

    def _load_changed(self, view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            self.loads_finished += 1

    # -- waiting

    def wait_until(self, condition, what):
        wait_until(condition, what)

    def wait_for_js(self, expression, what=None):
        wait_until(lambda: self.js(expression), what or expression)

    def load(self, url):
        before = self.loads_finished
        self.view.load_uri(url)
        wait_until(lambda: self.loads_finished > before, f"load of {url}")

    def expect_load(self, action):
        """Runs `action` (which should make the page navigate) and waits until
        the next page has finished loading."""
        before = self.loads_finished
        action()
        wait_until(lambda: self.loads_finished > before, "the next page load")

    # -- scripts

    def js(self, expression):
        """Evaluates `expression` in the page and returns its value, as JSON
        would carry it (None for undefined)."""
        outcome = {}

        def done(view, result):
            try:
                value = view.evaluate_javascript_finish(result)
                outcome["value"] = value.to_string()
            except GLib.Error as error:
                outcome["error"] = error.message

        self.view.evaluate_javascript(f"JSON.stringify({expression})", -1, None, None, None,
                                      done)
        context = GLib.MainContext.default()
        deadline = time.monotonic() + WAIT_LIMIT
        while not outcome:
            if time.monotonic() > deadline:
                raise AssertionError(f"no answer from the page for {expression}")
            context.iteration(False) or time.sleep(0.001)
        if "error" in outcome:
            raise AssertionError(f"{expression}: {outcome['error']}")
        text = outcome["value"]
        return None if text in (None, "undefined") else json.loads(text)

    def run(self, statements):
        """Runs statements in the page for their effect."""
        return self.js(f"(function () {{ {statements}\n }})()")

    def advance(self, milliseconds):
        self.run(f"__relogio.advance({milliseconds});")

    def pending_timers(self):
        return self.js("__relogio.pending()")

    def errors(self):
        return self.js("__relogio.errors")


class EngineTest:
    """Mixin for unittest.TestCase: one fixture server for the class, a fresh
    page for every test."""

    @classmethod
    def setUpClass(cls):
        cls._folder = tempfile.TemporaryDirectory(prefix="velmora-engine-")
        certificate, key = make_certificates(cls._folder.name)
        cls.server = FixtureServer(certificate, key)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls._folder.cleanup()

    def setUp(self):
        self.server.reset()
        self.pages = []

    def tearDown(self):
        for page in self.pages:
            page.close()

    def open_page(self, scripts, every_frame_scripts=()):
        page = Page(scripts, [self.server.origin(WORKSPACE_HOST), self.server.origin("127.0.0.1")],
                    every_frame_scripts)
        self.pages.append(page)
        return page
