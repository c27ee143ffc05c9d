"""Permission questions of pages, asked in the window and remembered per
origin, and page notifications shown on the desktop.

The question bar is read and pressed through the accessibility tree (AT-SPI);
the page's buttons are clicked with xdotool."""

import json
import os
import tempfile
import urllib.parse

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from harness import find_accessible  # noqa: E402

from harness import (HOST, WORK, APP_ID, E2ETestCase, NotificationServer, SoundServer,  # noqa: E402
                     accessible_app, click, count_pixels, descendants, press_accessible,
                     screenshot, showing, wait_accessible, wait_for, window_title)

ORIGIN = f"https://{HOST}"
EMBED_ORIGIN = f"https://{os.environ['VELMORA_EMBED_HOST']}"
# Points on the fixture page's buttons, which stay there with up to three
# question bars above the page; the last is the embedded frame of another
# site.
NOTIFY_BUTTON, MICROPHONE_BUTTON, NOTICE_BUTTON, RELOAD_BUTTON, FRAME_MICROPHONE_BUTTON = (
    (120, 560), (340, 560), (560, 560), (780, 560), (1000, 560))
# Above them, with up to two question bars above the page: the page closes
# its last notification; the page opens itself again in a pop-up window.
CLOSE_NOTICE_BUTTON, POPUP_BUTTON = (120, 220), (340, 220)
NOTICE_TITLE = "Sua resposta est\u00e1 pronta"
# The fixture page's background.
PAGE_RGB = (0x14, 0x14, 0x1A)


class Question:
    """A question bar in the program's window, as the accessibility tree shows it."""

    def __init__(self, text, buttons):
        self.text = text
        self.buttons = buttons

    def press(self, label):
        (button,) = [b for b in self.buttons if b.get_name() == label]
        press_accessible(button)


def questions_in(app):
    """The open questions in the program's accessibility tree: a label naming
    an origin beside the buttons "Permitir" and "Bloquear"."""
    found = []
    for node in descendants(app):
        if node.get_role() != Atspi.Role.INFO_BAR:
            continue
        parts = list(descendants(node))
        texts = [a.get_name() for a in parts if a.get_role() == Atspi.Role.LABEL]
        buttons = [a for a in parts if a.get_role() == Atspi.Role.PUSH_BUTTON and showing(a)]
        if texts and buttons:
            found.append(Question(" ".join(texts), buttons))
    return found


def window_questions(app, title):
    """The open questions in the program's window with this title."""
    frames = [f for f in descendants(app)
              if f.get_role() == Atspi.Role.FRAME and f.get_name() == title]
    return [q for frame in frames for q in questions_in(frame)]


def program_questions(program):
    """The open questions of the program's windows, read again when a bar went
    away while the tree was being read."""
    (questions,) = wait_for(
        lambda: (lambda q: None if q is None else (q,))(find_accessible(program, questions_in)),
        20, message="a reading of the program's questions")
    return questions


class PermissionTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.notifications = NotificationServer(self.root).start()
        self.addCleanup(self.notifications.stop)
        # A short folder: the accessibility bridge's socket lives in the
        # runtime folder, and a socket's path is limited to 107 bytes.
        self.program_root = tempfile.mkdtemp(prefix="p", dir=WORK)

    def start_program(self):
        program = self.program(root=self.program_root)
        program.env.pop("NO_AT_BRIDGE", None)
        if not hasattr(self, "sound"):
            self.sound = SoundServer(program).start()
            self.addCleanup(self.sound.stop)
        program.start()
        window = program.wait_main_window()
        self.wait_result("estado-inicial", count=len(self.programs))
        return program, window

    def results(self, case):
        values = []
        for request in self.server.requests():
            parts = urllib.parse.urlsplit(request["path"])
            if parts.path == "/api/resultado":
                query = dict(urllib.parse.parse_qsl(parts.query))
                if query.get("caso") == case:
                    values.append(query["valor"])
        return values

    def wait_result(self, case, count=1, timeout=30):
        return wait_for(lambda: (lambda v: v if len(v) >= count else None)(self.results(case)),
                        timeout, message=f"the page's {case} result")[-1]

    def wait_question(self, program):
        # The accessibility tree answers slowly on a loaded machine; the wait
        # ends as soon as the question is there.
        (question,) = wait_accessible(program, questions_in, 60,
                                      message="the permission question")
        return question

    def permissions_path(self):
        return os.path.join(self.program_root, "data", APP_ID, "permissions.json")

    def permissions_file(self):
        with open(self.permissions_path()) as f:
            return json.load(f)

    def test_notifications_allowed_reach_the_desktop_and_are_remembered_after_a_restart(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        self.assertEqual(self.results("estado-inicial"), ["default|function"])

        click(window, *NOTIFY_BUTTON)
        self.wait_result("pedido")
        question = self.wait_question(program)
        self.assertEqual(question.text, f"{ORIGIN} quer mostrar notifica\u00e7\u00f5es.")
        self.assertEqual(sorted(b.get_name() for b in question.buttons), ["Bloquear", "Permitir"])
        screenshot("permission-question")
        question.press("Permitir")
        self.assertEqual(self.wait_result("notificacao"), "granted")
        wait_for(lambda: not program_questions(program), 10, message="the question to go")
        self.assertEqual(self.permissions_file(), {ORIGIN: {"notifications": "allow"}})

        click(window, *NOTICE_BUTTON)
        (notice,) = self.notifications.wait_shown(NOTICE_TITLE)
        self.assertEqual(notice["app"], "VELMORA IA")
        self.assertEqual(notice["body"], "O VELMORA respondeu \u00e0 sua pergunta.")
        self.assertIsNotNone(notice["image"], "the program's icon")
        self.assertIn("default", notice["actions"])

        # Clicking the notice brings the hidden window back and tells the page.
        # Closing hides the window only while the tray shows the icon.
        self.tray_watcher.wait_registration(program)
        program.request_close()
        wait_for(lambda: not program.is_mapped(), 30, message="the window to hide")
        self.assertTrue(program.running())
        self.notifications.invoke(notice["id"], "default")
        wait_for(program.is_mapped, 10, message="the window to come back")
        self.wait_result("clique")

        program.stop()
        program, window = self.start_program()
        self.assertEqual(self.results("estado-inicial")[-1], "granted|function")
        click(window, *NOTICE_BUTTON)
        self.notifications.wait_shown(NOTICE_TITLE, 2)
        self.assertEqual(program_questions(program), [])

    def test_a_blocked_microphone_gives_the_page_not_allowed_error_now_and_after_a_restart(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        click(window, *MICROPHONE_BUTTON)
        question = self.wait_question(program)
        self.assertEqual(question.text, f"{ORIGIN} quer usar o seu microfone.")
        question.press("Bloquear")
        self.assertEqual(self.wait_result("microfone"), "NotAllowedError")
        self.assertEqual(self.permissions_file(), {ORIGIN: {"microphone": "block"}})

        program.stop()
        program, window = self.start_program()
        click(window, *MICROPHONE_BUTTON)
        self.assertEqual(self.wait_result("microfone", 2), "NotAllowedError")
        self.assertEqual(program_questions(program), [])

    def test_questions_wait_for_an_answer_and_a_page_that_goes_withdraws_them(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        click(window, *NOTIFY_BUTTON)
        click(window, *MICROPHONE_BUTTON)
        questions = wait_for(lambda: (lambda q: q if len(q) == 2 else None)(
            program_questions(program)), 60, interval=0.3, message="two questions")
        self.assertEqual(sorted(q.text for q in questions),
                         [f"{ORIGIN} quer mostrar notifica\u00e7\u00f5es.",
                          f"{ORIGIN} quer usar o seu microfone."])
        # Nothing is granted while the user has not answered.
        self.assertEqual(self.results("notificacao"), [])
        self.assertEqual(self.results("microfone"), [])

        # The page goes: its questions are withdrawn, denied, and nothing is kept.
        self.server.set_mode({})
        click(window, *RELOAD_BUTTON)
        wait_for(lambda: not program_questions(program), 20, interval=0.3,
                 message="the questions to be withdrawn")
        self.assertFalse(os.path.exists(self.permissions_path()))

    def test_a_frame_of_another_site_is_named_and_its_answer_kept_for_it_alone(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        self.wait_result("pronto-quadro")
        click(window, *FRAME_MICROPHONE_BUTTON)
        question = self.wait_question(program)
        self.assertEqual(question.text, f"{EMBED_ORIGIN} quer usar o seu microfone.")
        screenshot("permission-question-frame")
        # Nothing is granted while the user has not answered.
        self.assertEqual(self.results("microfone-quadro"), [])
        question.press("Permitir")
        self.assertEqual(self.wait_result("microfone-quadro"), "permitido")
        self.assertEqual(self.permissions_file(), {EMBED_ORIGIN: {"microphone": "allow"}})

        # The frame's answer is not the page's: the page's own request is its own question.
        wait_for(lambda: not program_questions(program), 10, message="the question to go")
        click(window, *MICROPHONE_BUTTON)
        question = self.wait_question(program)
        self.assertEqual(question.text, f"{ORIGIN} quer usar o seu microfone.")
        question.press("Bloquear")
        self.assertEqual(self.wait_result("microfone"), "NotAllowedError")
        self.assertEqual(self.permissions_file(), {EMBED_ORIGIN: {"microphone": "allow"},
                                                   ORIGIN: {"microphone": "block"}})

        # After a restart each keeps its own answer, and neither is asked again.
        program.stop()
        program, window = self.start_program()
        self.wait_result("pronto-quadro", 2)
        click(window, *FRAME_MICROPHONE_BUTTON)
        self.assertEqual(self.wait_result("microfone-quadro", 2), "permitido")
        click(window, *MICROPHONE_BUTTON)
        self.assertEqual(self.wait_result("microfone", 2), "NotAllowedError")
        self.assertEqual(program_questions(program), [])

    def test_other_requests_of_a_frame_name_the_frame(self):
        # A blank frame the widget made has the widget's origin; the widget's
        # location request goes through the callbacks the program wraps.
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        self.wait_result("pronto-quadro")
        kept = {}
        for frame, allow, case, wants, kind, blocked in (
                ("/embed/microfone-em-branco", "microphone", "microfone-quadro",
                 "usar o seu microfone", "microphone", "NotAllowedError"),
                ("/embed/local", "geolocation", "local-quadro",
                 "saber a sua localiza\u00e7\u00e3o", "geolocation", "erro-1")):
            with self.subTest(frame=frame):
                ready = len(self.results("pronto-quadro"))
                self.server.set_mode({"page": "permissoes", "frame": frame, "frame_allow": allow})
                click(window, *RELOAD_BUTTON)
                self.wait_result("pronto-quadro", ready + 1)
                click(window, *FRAME_MICROPHONE_BUTTON)
                question = self.wait_question(program)
                self.assertEqual(question.text, f"{EMBED_ORIGIN} quer {wants}.")
                self.assertEqual(self.results(case), [])
                question.press("Bloquear")
                self.assertEqual(self.wait_result(case), blocked)
                kept[kind] = "block"
                self.assertEqual(self.permissions_file(), {EMBED_ORIGIN: kept})

    def test_requests_that_cannot_be_told_apart_are_asked_for_the_page_or_a_site_in_it(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        self.wait_result("pronto-quadro")
        click(window, *MICROPHONE_BUTTON)
        question = self.wait_question(program)
        self.assertEqual(question.text, f"{ORIGIN} quer usar o seu microfone.")
        # While the question is open the engine holds the microphone requests
        # that follow: the widget's, then the page's. Once it is answered the
        # next one comes, and nothing tells whose it is.
        click(window, *FRAME_MICROPHONE_BUTTON)
        self.wait_result("chamada-microfone-quadro")
        click(window, *MICROPHONE_BUTTON)
        self.wait_result("chamada-microfone")
        self.assertEqual([q.text for q in program_questions(program)],
                         [f"{ORIGIN} quer usar o seu microfone."])
        question.press("Bloquear")
        self.assertEqual(self.wait_result("microfone"), "NotAllowedError")

        unsure = f"{ORIGIN} ou um site incorporado na p\u00e1gina quer usar o seu microfone."
        question = self.wait_question(program)
        self.assertEqual(question.text, unsure)
        screenshot("permission-question-unsure")
        question.press("Permitir")
        self.assertEqual(self.wait_result("microfone-quadro"), "permitido")
        # After that, the page's own requests are not named for sure either,
        # and the page's kept answer does not decide them.
        question = wait_for(lambda: (lambda q: q[0] if len(q) == 1 and q[0].text == unsure
                                     else None)(program_questions(program)),
                            60, interval=0.3, message="the next unsure question")
        question.press("Bloquear")
        self.assertEqual(self.wait_result("microfone", 2), "NotAllowedError")
        # Only the answer given for the page by name is kept.
        self.assertEqual(self.permissions_file(), {ORIGIN: {"microphone": "block"}})

    def test_the_engine_refuses_some_frames_unasked(self):
        # A frame of another site asking for notifications, a sandboxed frame
        # (whose origin is opaque) asking for the microphone, and a frame
        # calling the microphone function of a frame it took out of the page:
        # no request reaches the program, and the page lives on.
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        self.wait_result("pronto-quadro")
        for frame, case, refused in (("/embed/notificacao", "notificacao-quadro", "denied"),
                                     ("/embed/microfone-isolado", "microfone-quadro",
                                      "NotAllowedError"),
                                     ("/embed/microfone-solto", "microfone-quadro",
                                      "InvalidStateError")):
            with self.subTest(frame=frame):
                ready = len(self.results("pronto-quadro"))
                self.server.set_mode({"page": "permissoes", "frame": frame})
                click(window, *RELOAD_BUTTON)
                self.wait_result("pronto-quadro", ready + 1)
                answers = len(self.results(case))
                click(window, *FRAME_MICROPHONE_BUTTON)
                self.assertEqual(self.wait_result(case, answers + 1), refused)
                self.assertEqual(program_questions(program), [])

    def test_a_frame_of_another_site_waits_for_the_answer_too(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        self.wait_result("pronto-quadro")
        click(window, *FRAME_MICROPHONE_BUTTON)
        # Nothing is granted unasked, and a block reaches the frame; what the
        # question says is checked where the frame's answer is kept.
        question = self.wait_question(program)
        self.assertEqual(self.results("microfone-quadro"), [])
        question.press("Bloquear")
        self.assertEqual(self.wait_result("microfone-quadro"), "NotAllowedError")

    def test_a_popup_asks_in_its_own_window_and_shares_the_answers_with_the_main_window(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        click(window, *POPUP_BUTTON)
        popup = wait_for(lambda: next((w for w in program.visible_windows()
                                       if window_title(w) == "Permiss\u00f5es"), None),
                         30, message="the pop-up window")
        self.wait_result("estado-inicial", count=2)
        # The program's document script runs in the main window's documents,
        # never in the pop-ups its pages open.
        self.assertEqual(self.results("script-do-programa"), ["object", "undefined"])

        click(popup, *MICROPHONE_BUTTON)
        (question,) = wait_accessible(program, lambda app: window_questions(
            app, "Permiss\u00f5es"), 60, message="the pop-up's question")
        self.assertEqual(question.text, f"{ORIGIN} quer usar o seu microfone.")
        # The page, pushed down by the bar, is painted again below it.
        wait_for(lambda: count_pixels(screenshot("probe", popup, WORK), PAGE_RGB) > 100_000, 30,
                 message="the pop-up's page below its question")
        screenshot("popup-permission-question", popup)
        # Nothing is granted while the user has not answered.
        self.assertEqual(self.results("microfone"), [])
        question.press("Bloquear")
        self.assertEqual(self.wait_result("microfone"), "NotAllowedError")
        self.assertEqual(self.permissions_file(), {ORIGIN: {"microphone": "block"}})

        # The main window knows the answer and asks nothing.
        click(window, *MICROPHONE_BUTTON)
        self.assertEqual(self.wait_result("microfone", 2), "NotAllowedError")
        self.assertEqual(program_questions(program), [])

        # An answer given in the main window holds in the pop-up too.
        click(window, *NOTIFY_BUTTON)
        self.wait_question(program).press("Permitir")
        self.assertEqual(self.wait_result("notificacao"), "granted")
        click(popup, *NOTIFY_BUTTON)
        self.assertEqual(self.wait_result("notificacao", 2), "granted")
        self.assertEqual(program_questions(program), [])

    def test_a_notice_gone_from_the_desktop_closes_for_the_page_and_the_page_closes_its_own(self):
        self.server.set_mode({"page": "permissoes"})
        self.server.start()
        program, window = self.start_program()
        click(window, *NOTIFY_BUTTON)
        self.wait_question(program).press("Permitir")
        self.assertEqual(self.wait_result("notificacao"), "granted")

        # Dismissed by the user or expired, the notice is closed for the page.
        for count, reason in enumerate((NotificationServer.DISMISSED,
                                        NotificationServer.EXPIRED), 1):
            click(window, *NOTICE_BUTTON)
            notice = self.notifications.wait_shown(NOTICE_TITLE, count)[-1]
            self.assertEqual(self.results("fechada"), ["aviso"] * (count - 1))
            self.notifications.close(notice["id"], reason)
            self.wait_result("fechada", count)
        # Closing a notice that is no longer there asks nothing of the desktop.
        self.assertEqual(self.notifications.events("close"), [])

        # The page closes its notification: it leaves the desktop.
        click(window, *NOTICE_BUTTON)
        notice = self.notifications.wait_shown(NOTICE_TITLE, 3)[-1]
        click(window, *CLOSE_NOTICE_BUTTON)
        wait_for(lambda: [e["id"] for e in self.notifications.events("close")] == [notice["id"]],
                 30, message="the notice to be closed on the desktop")
        self.wait_result("fechada", 3)
