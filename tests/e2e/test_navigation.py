"""The Workspace stays in the window; other addresses go to the browser."""

import os
import subprocess
import time

from harness import BIN, E2ETestCase, click, copy_without_guard_module, screenshot, wait_for, HOST
from test_faults_web import kill_web_processes

WORKSPACE_URL = f"https://{HOST}/workspace"
# A site other than the Workspace, served by the same fixture server.
OUTSIDE = os.environ["VELMORA_EMBED_HOST"]
# A sign-in host: another site that stays in the window.
SIGN_IN = os.environ["VELMORA_SIGN_IN_HOST"]

# The row of test controls that a test puts into the Workspace page: fixed
# places with centres at (120,150), (340,150), (560,150), ...
ROW_Y = 150


def row_x(index):
    return 120 + 220 * index


def row_style(index):
    return (f"position:fixed;left:{20 + 220 * index}px;top:130px;width:200px;height:40px;"
            "display:block;background:#3a2a2a;color:#fff;border:0")


def press(window, keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)


class NavigationTest(E2ETestCase):
    def open_workspace(self, binary=BIN):
        self.server.start()
        program = self.program(binary=binary).start()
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
        # The entry path is judged as asked for: where the server would
        # redirect it (a path that would go to the browser) does not matter.
        self.server.set_mode({"redirects": {"/app/": f"https://{HOST}/fora-da-lista"}})
        program, window = self.open_workspace()
        workspace_loads = self.server.paths().count("/workspace")
        click(window, 340, 80)
        wait_for(lambda: self.server.paths().count("/workspace") > workspace_loads, 10,
                 message="a new load of /workspace")
        wait_for(lambda: program.title() == "Projetos \u2014 VELMORA IA", 10,
                 message="the Workspace again")
        self.assertEqual(program.opened_urls(), [])
        self.assertNotIn("/app/", self.server.paths())
        self.assertNotIn("/fora-da-lista", self.server.paths())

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


class LeavingNavigationTest(E2ETestCase):
    """Top-frame navigations that leave the window are judged on the address
    asked for, before it is requested; frames navigate and post freely.

    Whether a request is the top frame's is told in the web process by what
    the engine says a request is for (https), and otherwise by an engine
    ordering that is not documented (the page's address changes right before
    the top frame's document request): a WebKitGTK update that breaks either
    makes the outside server see requests here, or the mailto link fail."""

    open_workspace = NavigationTest.open_workspace

    def open_with(self, extra, mode=None):
        self.server.set_mode({"extra": extra, **(mode or {})})
        return self.open_workspace()

    def outside_paths(self):
        return [r["path"] for r in self.server.requests() if r["host"] == OUTSIDE]

    def assert_window_kept_the_workspace(self, program):
        self.assertEqual(program.title(), "Projetos \u2014 VELMORA IA")

    def test_outside_addresses_go_to_the_browser_as_asked_for_and_are_never_requested(self):
        back_to_workspace = f"https://{OUTSIDE}/redirect?to=https://{HOST}/workspace/x"
        cases = [
            # (what the page does, the address it asks for)
            ("a link the server would redirect to the Workspace",
             f'<a style="{row_style(0)}" href="{back_to_workspace}">link</a>',
             back_to_workspace),
            ("a script location change",
             f'<button style="{row_style(1)}" '
             f'onclick="location.href=\'https://{OUTSIDE}/script?a=1\'">script</button>',
             f"https://{OUTSIDE}/script?a=1"),
            ("a form post to another host",
             f'<form method="post" action="https://{OUTSIDE}/recebe">'
             f'<input type="hidden" name="x" value="1">'
             f'<button style="{row_style(2)}">post</button></form>',
             f"https://{OUTSIDE}/recebe"),
            ("a mailto link", f'<a style="{row_style(3)}" href="mailto:equipe@example.test?subject=Oi">'
             "mail</a>", "mailto:equipe@example.test?subject=Oi"),
        ]
        program, window = self.open_with("".join(html for _, html, _ in cases))
        for index, (name, _, address) in enumerate(cases):
            with self.subTest(name):
                click(window, row_x(index), ROW_Y)
                wait_for(lambda: len(program.opened_urls()) > index, 10,
                         message=f"the browser to get {address}")
                self.assertEqual(program.opened_urls()[index], address)
                # A request would have come before the answer that the
                # response-time judgement waits for, so it would show by now.
                self.assertEqual([p for p in self.outside_paths() if p != "/embed"], [])
                self.assert_window_kept_the_workspace(program)
        self.assertEqual(len(program.opened_urls()), len(cases))
        screenshot("workspace-after-stopped-navigations", window)

    def test_workspace_page_redirected_outside_hands_over_the_redirect_target(self):
        target = f"https://{OUTSIDE}/fim?y=2"
        program, window = self.open_with(
            f'<a style="{row_style(0)}" href="/workspace/redirect?to={target}">link</a>')
        click(window, row_x(0), ROW_Y)
        wait_for(program.opened_urls, 10, message="the URL handed to the browser")
        self.assertEqual(program.opened_urls(), [target])
        self.assertIn("/workspace/redirect", self.server.paths())
        self.assertNotIn("/fim", [p.split("?")[0] for p in self.outside_paths()])
        time.sleep(1)
        self.assert_window_kept_the_workspace(program)

    def test_frame_of_another_site_posts_its_form_to_its_own_host(self):
        # Added after the Workspace's own frame, whose title the window shows.
        program, window = self.open_with(
            '<script>addEventListener("load", function () {'
            ' var f = document.createElement("iframe");'
            f' f.src = "https://{OUTSIDE}/pagamento";'
            ' f.style = "position:fixed;left:20px;top:130px;width:300px;height:80px;border:0";'
            ' document.body.appendChild(f); });</script>')
        wait_for(lambda: "/pagamento" in self.outside_paths(), 10, message="the payment frame")
        # The frame's button fills its top-left corner.
        wait_for(lambda: click(window, 120, 150) or "/pagamento/mostrado" in self.outside_paths(),
                 15, interval=1, message="the frame to show the confirmation")
        self.assertIn("POST", [r["method"] for r in self.server.requests()
                               if r["host"] == OUTSIDE and r["path"] == "/pagamento/confirmar"])
        self.assertEqual(program.opened_urls(), [])
        self.assert_window_kept_the_workspace(program)

    def test_frame_loading_the_address_a_stopped_navigation_asked_for_is_left_alone(self):
        # After a stopped navigation the page still reports the stopped
        # address as its own; a frame that then loads it is still a frame.
        address = f"https://{OUTSIDE}/embed?n=2"
        program, window = self.open_with(
            f'<a style="{row_style(0)}" href="{address}">link</a>'
            f'<button style="{row_style(1)}" onclick="var f=document.createElement(\'iframe\');'
            f'f.src=\'{address}\';document.body.appendChild(f)">frame</button>')
        click(window, row_x(0), ROW_Y)
        wait_for(program.opened_urls, 10, message="the URL handed to the browser")
        click(window, row_x(1), ROW_Y)
        wait_for(lambda: "/embed?n=2" in self.outside_paths(), 10, message="the frame's request")
        self.assertEqual(program.opened_urls(), [address])
        self.assert_window_kept_the_workspace(program)

    def test_web_process_started_after_a_crash_guards_the_window_too(self):
        address = f"https://{OUTSIDE}/depois"
        program, window = self.open_with(f'<a style="{row_style(0)}" href="{address}">link</a>')
        loads = self.server.paths().count("/workspace")
        kill_web_processes(program)
        wait_for(lambda: self.server.paths().count("/workspace") > loads, 45,
                 message="the Workspace loaded by a new web process")
        wait_for(lambda: program.title() == "Projetos \u2014 VELMORA IA", 20,
                 message="the Workspace again")
        click(window, row_x(0), ROW_Y)
        wait_for(program.opened_urls, 10, message="the URL handed to the browser")
        self.assertEqual(program.opened_urls(), [address])
        self.assertNotIn("/depois", self.outside_paths())

    def test_sign_in_site_of_another_host_is_guarded_too(self):
        # The engine may move a page that goes to another site into a new web
        # process (WebKitGTK 2.50 was not seen doing it here); the page must be
        # guarded there as before.
        address = f"https://{OUTSIDE}/depois-de-entrar"
        program, window = self.open_with(
            f'<a style="{row_style(0)}" href="https://{SIGN_IN}/entrar">entrar</a>'
            f'<a style="{row_style(1)}" href="{address}">link</a>')
        click(window, row_x(0), ROW_Y)
        wait_for(lambda: program.title() == "Entrar \u2014 VELMORA IA", 15,
                 message="the sign-in page in the window")
        click(window, row_x(1), ROW_Y)
        wait_for(program.opened_urls, 10, message="the URL handed to the browser")
        self.assertEqual(program.opened_urls(), [address])
        self.assertNotIn("/depois-de-entrar", self.outside_paths())
        time.sleep(1)
        self.assertEqual(program.title(), "Entrar \u2014 VELMORA IA")

    def test_script_fetching_the_address_it_put_into_the_history_is_no_navigation(self):
        # The page's address changes without a document request coming; the
        # next request asks for that address, but it is a script's.
        program, window = self.open_with(
            f'<button style="{row_style(0)}" onclick="history.pushState(null, \'\', \'/chat\');'
            "fetch('/chat')\">push</button>")
        loads = self.server.paths().count("/workspace")
        click(window, row_x(0), ROW_Y)
        wait_for(lambda: "/chat" in self.server.paths(), 10, message="the script's request")
        self.assertEqual(self.server.paths().count("/workspace"), loads)
        self.assertEqual(program.opened_urls(), [])

    def test_without_the_guard_module_leaving_navigations_are_kept_out_at_their_response(self):
        binary = copy_without_guard_module(self.root)
        self.server.set_mode({"extra": (
            f'<a style="{row_style(0)}" href="https://{OUTSIDE}/fora">link</a>'
            f'<a style="{row_style(1)}" href="mailto:equipe@example.test">mail</a>')})
        program, window = self.open_workspace(binary)
        self.assertIn("navigation guard module not found", program.stderr_text())
        for index, address in enumerate([f"https://{OUTSIDE}/fora", "mailto:equipe@example.test"]):
            with self.subTest(address):
                click(window, row_x(index), ROW_Y)
                wait_for(lambda: len(program.opened_urls()) > index, 10,
                         message=f"the browser to get {address}")
                self.assertEqual(program.opened_urls()[index], address)
                time.sleep(1)
                self.assert_window_kept_the_workspace(program)
