#!/usr/bin/python3
"""The application driven through the accessibility interface alone, as a screen reader user
would: each control is found by its role and French name, pressed through its press action,
and fields are typed into by name. Runs the real application on a real display (xcb) against
the real service; run it inside a private session bus with a virtual display:

    xvfb-run -a dbus-run-session -- /usr/bin/python3 journey.py APP SERVICE LANGUAGE_FILE
"""
import os
import re
import select
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import pyatspi

WAIT = 20  # seconds any one thing may take to appear


class Failure(Exception):
    pass


def texts(path):
    """The language file's texts by key, as a screen reader says them (no markup)."""
    found = {}
    for node in ElementTree.parse(path).getroot().iter():
        if len(node) == 0 and node.text:
            plain = re.sub(r"<br\s*/?>", " ", node.text, flags=re.I)
            plain = re.sub(r"<[^>]+>", "", plain)
            plain = plain.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
            found[node.tag] = " ".join(plain.split())
    return found


def start_service(binary, data):
    service = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data", data, "--demo"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + WAIT
    seen = ""
    while time.monotonic() < deadline and service.poll() is None:
        ready, _, _ = select.select([service.stdout], [], [], 0.2)
        if ready:
            seen += os.read(service.stdout.fileno(), 4096).decode(errors="replace")
        match = re.search(r"(http://127\.0\.0\.1:\d+/)", seen)
        if match:
            return service, match.group(1)
    service.kill()
    raise Failure("the service did not say where it listens:\n" + seen)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, depth=0):
    """Every node shown on screen, depth first."""
    yield node, depth
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None and showing(child):
            yield from walk(child, depth + 1)


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def dump(app):
    lines = []
    for node, depth in walk(app):
        lines.append("  " * depth + "[%s] %r %r" % (role(node), name(node), node.description))
    return "\n".join(lines)


class Session:
    def __init__(self, app):
        self.app = app

    def find_all(self, roles, name_test, within=None):
        return [n for n, _ in walk(within or self.app) if role(n) in roles and name_test(name(n))]

    def wait(self, roles, wanted, what=None, timeout=WAIT, within=None):
        """The first shown node of one of the roles whose name is wanted (a text or a test),
        under `within` when given."""
        test = wanted if callable(wanted) else (lambda n: n == wanted)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.find_all(roles, test, within)
            if found:
                return found[0]
            time.sleep(0.2)
        raise Failure("no %s named %s on screen after %d s; the screen shows:\n%s"
                      % ("/".join(roles), what or repr(wanted), timeout, dump(self.app)))

    def wait_described(self, roles, description, timeout=WAIT):
        """The first shown node of one of the roles with that description."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for node in self.find_all(roles, lambda n: True):
                if node.description == description:
                    return node
            time.sleep(0.2)
        raise Failure("no %s described %r on screen after %d s; the screen shows:\n%s"
                      % ("/".join(roles), description, timeout, dump(self.app)))

    def gone(self, roles, wanted, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.find_all(roles, lambda n: n == wanted):
                return
            time.sleep(0.2)
        raise Failure("%s %r still on screen after %d s" % ("/".join(roles), wanted, timeout))

    @staticmethod
    def press(node):
        action = node.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        for wanted in ("press", "click", "activate"):
            if wanted in names:
                if not action.doAction(names.index(wanted)):
                    raise Failure("the press of %r was refused" % name(node))
                return
        raise Failure("%r has no press action (only %s)" % (name(node), names))

    def press_button(self, caption):
        self.press(self.wait(BUTTONS, caption))

    def type_into(self, caption, value, roles=None):
        field = self.wait(roles or FIELDS, caption)
        field.queryEditableText().setTextContents(value)
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            text = field.queryText()
            if roles == PASSWORDS or text.getText(0, -1) == value:
                return field
            time.sleep(0.1)
        raise Failure("the field %r did not take %r" % (caption, value))


BUTTONS = ("push button", "check box", "link")
FIELDS = ("entry", "text")
PASSWORDS = ("password text",)
LISTS = ("list",)
TEXTS = ("label", "static", "heading", "text")
HEADINGS = ("heading",)


def find_application(timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and name(app).lower() in ("kelvaro", "kelvaro.bin"):
                return app
        time.sleep(0.2)
    raise Failure("the application never appeared on the accessibility bus")


def journey(s, t):
    """start → sign-in → feed → like → calculator → back, each other screen once, log out."""
    step("the connection screen")
    s.press_button(t["btn_login"])
    step("sign in with the demo account")
    s.type_into(t["username"], "demo@kelvaro.fr")
    secret = s.type_into(t["password"], "kelvaro-demo", roles=PASSWORDS)
    shown = secret.queryText().getText(0, -1)
    if "kelvaro-demo" in shown or "kelvaro-demo" in name(secret):
        raise Failure("the password field tells its password: %r" % shown)
    s.press_button("Se connecter")

    step("the feed")
    s.wait(LISTS, t["actualite"])
    # Each post is an item of the list, named by its author.
    s.wait(("list item",), lambda n: n != "", "a post of the feed")
    like = s.wait(BUTTONS, t["mess_love"])
    before = like.description
    step("like a post (%s)" % before)
    s.press(like)
    deadline = time.monotonic() + WAIT
    while like.description == before and time.monotonic() < deadline:
        time.sleep(0.2)
    if like.description == before:
        raise Failure("the like did not change its count: still %r" % before)

    step("the calculator: 18 mg base to 3 mg, 9 % flavouring, 22 drops per ml, 25 ml")
    s.press_button(t["calculatrice"])
    for key, value in (("calc_text1", "18"), ("calc_text2", "3"), ("calc_text3", "9"),
                       ("calc_text4", "22"), ("calc_text6", "25")):
        s.type_into(t[key], value)
    s.press_button(t["calc_btn"])
    # The results are read out as texts, each described by its ingredient.
    base = s.wait_described(TEXTS, t["calc_text7"])
    if not name(base):
        raise Failure("the nicotine base's result has no text")
    # Back twice: the calculator's own return to its inputs may come first, then the frame's.
    s.press_button(t["calc_btn_return"])
    s.press_button(t["calc_btn_return"])
    s.wait(LISTS, t["actualite"])

    step("a post")
    s.press(s.wait_described(BUTTONS, t["open_post"]))
    s.wait(LISTS, t["node_comments"])
    s.wait(HEADINGS, t["node_title"])
    s.press_button(t["calc_btn_return"])
    s.wait(LISTS, t["actualite"])
    # The frame's heading names the screen on view again, not the one left.
    s.wait(HEADINGS, t["actualite"])
    s.gone(HEADINGS, t["node_title"])

    step("a wall")
    s.press(s.wait(BUTTONS, lambda n: n.startswith(t["open_wall"].replace("%1", "")), "a post's author"))
    s.wait(BUTTONS, lambda n: n in (t["mure_tab_all"], t["mure_tab_receipts"]), "the wall's tabs")
    s.press_button(t["calc_btn_return"])
    s.wait(LISTS, t["actualite"])

    step("publish")
    s.press_button(t["mess_publish"])
    s.wait(("combo box",), t["recette_scope"])
    s.press_button(t["calc_btn_return"])
    s.wait(LISTS, t["actualite"])

    step("messages: a deletion asked first, and cancelled")
    s.press_button(t["messages"])
    timeline = s.wait(LISTS, t["messages"])
    s.press(s.wait(BUTTONS, t["mess_delete"], within=timeline))
    dialog = s.wait(("dialog",), lambda n: n.startswith(t["confirm_delete"].split("%1")[0]), "the question")
    question = name(dialog)
    cancel = s.wait(BUTTONS, t["mess_cancel"], within=dialog)
    if cancel.description != question:
        raise Failure("the dialog's choice is described %r, not by its question" % cancel.description)
    s.press(cancel)
    s.gone(("dialog",), question)
    s.press_button(t["calc_btn_return"])
    s.wait(LISTS, t["actualite"])

    step("search")
    s.press_button(t["search_input"])
    s.type_into(t["search_input"], "fraise")
    s.press_button(t["calc_btn_return"])
    s.wait(LISTS, t["actualite"])

    step("the profile: a friends-only recipe edited")
    s.press_button(t["profil_title"])
    s.wait(HEADINGS, t["profil_title"])
    recipe = s.wait(("list item",), "Cassis givré")
    s.press(s.wait(BUTTONS, t["profil_receipt_edit"], within=recipe))
    # Titled as an edit, in the frame and in the form; the scope list reads the stored scope.
    s.wait(HEADINGS, t["edit_recette"])
    if len(s.find_all(HEADINGS, lambda n: n == t["edit_recette"])) < 2:
        raise Failure("the frame and the form do not both say %r" % t["edit_recette"])
    scope = s.wait(("combo box",), t["recette_scope"])
    if scope.description != t["friends"]:
        raise Failure("the scope list of a friends-only recipe reads %r" % scope.description)
    s.wait(BUTTONS, t["edit_save"])
    s.press_button(t["calc_btn_return"])
    s.wait(HEADINGS, t["profil_title"])
    s.gone(HEADINGS, t["edit_recette"])

    step("log out")
    s.press_button(t["profil_logout"])
    s.wait(BUTTONS, t["btn_login"])
    s.gone(LISTS, t["actualite"])



def step(what):
    print("--", what, flush=True)


def main():
    app_binary, service_binary, language = sys.argv[1:4]
    t = texts(language)
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as home:
        service, url = start_service(service_binary, data)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home)
        app = subprocess.Popen([app_binary, "--service", url], env=env)
        try:
            journey(Session(find_application()), t)
            print("journey done")
            return 0
        except Failure as failure:
            print("FAIL:", failure, file=sys.stderr)
            return 1
        finally:
            app.terminate()
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
            service.terminate()
            try:
                service.wait(10)
            except subprocess.TimeoutExpired:
                service.kill()


if __name__ == "__main__":
    sys.exit(main())
