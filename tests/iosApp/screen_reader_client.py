#!/usr/bin/python3
"""A screen reader's view of the app, through the desktop's accessibility client library.

usage: screen_reader_client.py STEP APP_NAME PID [ARG...]
Finds the application APP_NAME of process PID on the accessibility bus and does STEP:
  landing  the landing's buttons and headings (with their levels); "Sign in" pressed through
           its action opens the panel; an e-mail and a password typed through the fields'
           editable text
  press    presses the button named ARG through its action
  list     the list item holding ARG[0] is item ARG[1] of ARG[2] in its list
  slide    sets the slider named ARG[0] to ARG[1] through its value and reads it back
  type     types ARG[1] into the field named ARG[0] through its editable text
  announce types ARG[2] into the field named ARG[1], presses the button named ARG[3] and
           waits for a live region to announce text starting with ARG[0]
  listen   listens to every event of the app as a screen reader does, until ended
  start    (run before the app joins the bus) hears the app's window activated and an object
           of it take the focus, named ARG
  keys     takes the keys named ARG... (X key names) before the app does, hears them and every
           other key of the app, and ends once each taken key came and "Tab" came after them
  tab      the page tab named ARG is selected, in a page tab list
  focused  the object named ARG (or whose name starts with it) holds the focus
  focus    gives the focus to the object named ARG
  sheet    a pane named ARG shows, and no nameless button nor the sheet's handle is read
Exits 0 when every check holds, else prints what failed and exits 1.
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

TIMEOUT = 30.0


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(what, predicate, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = predicate()
        except GLib.Error:
            found = None  # an object that went away while it was read
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def application(name, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name and app.get_process_id() == pid:
            return app
    return None


def nodes(root):
    out = []
    stack = [root]
    while stack:
        node = stack.pop()
        out.append(node)
        stack.extend(reversed([c for c in node if c is not None]))
    return out


def find(root, name, role=None):
    for node in nodes(root):
        if node.name == name and (role is None or node.getRole() == role):
            return node
    return None


def states(node):
    return set(node.getState().getStates())


def attributes(node):
    return dict(a.split(":", 1) for a in node.getAttributes())


def heading(root, name, level):
    found = wait_for("the heading " + name, lambda: find(root, name, pyatspi.ROLE_HEADING))
    if attributes(found).get("level") != level:
        fail("the heading %r has the attributes %r, not level %s" % (name, attributes(found), level))


def text_of(node):
    return node.queryText().getText(0, -1)


def landing(app):
    if app.getRole() != pyatspi.ROLE_APPLICATION or app.childCount != 1:
        fail("the application holds %d children" % app.childCount)
    frame = app[0]
    if frame.getRole() != pyatspi.ROLE_FRAME or frame.name != "Talvora":
        fail("the frame is %s %r" % (frame.getRoleName(), frame.name))
    sign_in = wait_for("the landing's buttons", lambda: find(frame, "Sign in", pyatspi.ROLE_PUSH_BUTTON))
    register = find(frame, "Register", pyatspi.ROLE_PUSH_BUTTON)
    if register is None:
        fail("no Register button")
    for button in (sign_in, register):
        missing = {pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE, pyatspi.STATE_SHOWING} - states(button)
        if missing:
            fail("%s lacks %s" % (button.name, missing))
    headings = [n for n in nodes(frame) if n.getRole() == pyatspi.ROLE_HEADING and n.name]
    if len(headings) != 1:
        fail("the landing has the headings %r" % [n.name for n in headings])
    # The tagline heads the screen.
    heading(frame, headings[0].name, "1")
    # The background picture has no description: nothing of it is read.
    if any(n.getRole() == pyatspi.ROLE_IMAGE for n in nodes(frame)):
        fail("the landing shows an image to the reader")
    # The button lies inside the window, in screen coordinates.
    box = sign_in.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    window = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.width <= 0 or box.height <= 0 or not (
        window.x <= box.x and box.x + box.width <= window.x + window.width
        and window.y <= box.y and box.y + box.height <= window.y + window.height
    ):
        fail("Sign in at %s is outside the window at %s" % (box, window))

    action = sign_in.queryAction()
    if action.nActions != 1 or action.getName(0) != "click":
        fail("Sign in has no click action")
    if not action.doAction(0):
        fail("Sign in refused its action")
    email = wait_for("the e-mail field", lambda: find(frame, "Email", pyatspi.ROLE_ENTRY))
    # The panel's title is the screen's one section.
    heading(frame, "Welcome back", "2")
    password = find(frame, "Password", pyatspi.ROLE_PASSWORD_TEXT)
    if password is None:
        fail("no password text named Password: %s" % [(n.getRoleName(), n.name) for n in nodes(frame)])
    if pyatspi.STATE_EDITABLE not in states(email) or pyatspi.STATE_EDITABLE not in states(password):
        fail("the fields are not editable")

    typed = "ann@example.com"
    if not email.queryEditableText().insertText(0, typed, len(typed)):
        fail("the e-mail field refused the text")
    wait_for("the e-mail to arrive", lambda: text_of(email) == typed)
    secret = "a long password"
    if not password.queryEditableText().setTextContents(secret):
        fail("the password field refused the text")
    bullets = "\u2022" * len(secret)
    wait_for("the password's bullets", lambda: text_of(password) == bullets)
    characters = [password.queryText().getTextAtOffset(i, pyatspi.TEXT_BOUNDARY_CHAR)[0] for i in range(len(secret))]
    if characters != ["\u2022"] * len(secret) or any("long" in r for r in (password.name, password.description)):
        fail("the password is readable: %r" % characters)
    if password.queryText().caretOffset != len(secret):
        fail("the caret is at %d" % password.queryText().caretOffset)


def actionable(root, name):
    """A node with an action named name, or whose merged name starts with it (a card)."""
    found = [n for n in nodes(root) if n.name == name or n.name.startswith(name + ", ")]
    found = [n for n in found if "Action" in pyatspi.listInterfaces(n)]
    return found[0] if found else None


def press(app, name):
    button = wait_for("a button " + name, lambda: actionable(app[0], name))
    wait_for(name + " to be enabled", lambda: pyatspi.STATE_SENSITIVE in states(button))
    if not button.queryAction().doAction(0):
        fail(name + " refused its action")


def list_item(app, name, position, size):
    def item():
        held = actionable(app[0], name)
        while held is not None and held.getRole() != pyatspi.ROLE_LIST_ITEM:
            held = held.parent
        return held

    found = wait_for("a list item holding " + name, item)
    the_list = found.parent
    if the_list.getRole() != pyatspi.ROLE_LIST:
        fail("the item of %s is in a %s" % (name, the_list.getRoleName()))
    said = attributes(found)
    if said.get("posinset") != position or said.get("setsize") != size:
        fail("the item of %s says %r, not %s of %s" % (name, said, position, size))
    # Every item composed says its place; the count is the list's, whatever is composed.
    items = [c for c in the_list if c is not None and c.getRole() == pyatspi.ROLE_LIST_ITEM]
    places = [int(attributes(c)["posinset"]) for c in items]
    if places != list(range(places[0], places[0] + len(places))) or len(items) > int(size):
        fail("the list's items say %r of %s" % (places, size))
    # A reader counts the list's members, not its title row: the item is one, and the list
    # holds them all.
    members = [r for r in the_list.getRelationSet() if r.getRelationType() == pyatspi.RELATION_NODE_PARENT_OF]
    if not members or [members[0].getTarget(i) for i in range(members[0].getNTargets())] != items:
        fail("the list's members are not its items")
    parents = [r for r in found.getRelationSet() if r.getRelationType() == pyatspi.RELATION_NODE_CHILD_OF]
    if not parents or parents[0].getTarget(0) != the_list:
        fail("the item of %s is no member of its list" % name)
    if "Action" not in pyatspi.listInterfaces(found) or pyatspi.STATE_FOCUSABLE not in states(found):
        fail("the item of %s is not what takes the focus" % name)


def slide(app, name, value):
    slider = wait_for("a slider " + name, lambda: find(app[0], name, pyatspi.ROLE_SLIDER))
    wait_for(name + " to be enabled", lambda: pyatspi.STATE_SENSITIVE in states(slider))
    target = float(value)
    slider.queryValue().currentValue = target
    wait_for(name + " at " + value, lambda: abs(slider.queryValue().currentValue - target) < 1e-4)


def type_into(app, name, text):
    wait_for("a field " + name, lambda: find(app[0], name, pyatspi.ROLE_ENTRY))

    # Found anew each time: a field found while its screen still plays may be one that
    # screen replaces before it takes text.
    def editable():
        field = find(app[0], name, pyatspi.ROLE_ENTRY)
        return field if field is not None and pyatspi.STATE_EDITABLE in states(field) else None

    field = wait_for(name + " to be editable", editable)
    if not field.queryEditableText().setTextContents(text):
        fail(name + " refused the text")
    wait_for("the text in " + name, lambda: text_of(field) == text)


def check_units(field, text):
    """The text interface answers each unit for itself, and nothing past the end."""
    t = field.queryText()
    end = len(text)
    got = t.getTextAtOffset(end, pyatspi.TEXT_BOUNDARY_CHAR)
    if (got[0], got[1], got[2]) != ("", end, end):
        fail("the character at the end of %r is %r" % (text, got))
    first = text.split(" ")[0]
    got = t.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_WORD_START)
    if got[0] != first + " " or got[1:] != (0, len(first) + 1):
        fail("the word at 1 of %r is %r" % (text, got))
    got = t.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_LINE_START)
    if got[0] != text:
        fail("the line at 1 of %r is %r" % (text, got))


def announce(app, prefix, field, text, button):
    heard, shown = [], []

    def listener(event):
        if event.type == "object:announcement" and isinstance(event.any_data, str):
            heard.append(event.any_data)
        elif event.type.startswith("object:state-changed:showing") and event.detail1:
            # What a reader without the announcement speaks: a notification that shows.
            if event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                shown.append(event.source.name)
        if any(h.startswith(prefix) for h in heard) and any(n.startswith(prefix) for n in shown):
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(listener, "object:announcement", "object:state-changed:showing")
    type_into(app, field, text)
    if " " in text:
        check_units(find(app[0], field, pyatspi.ROLE_ENTRY), text)
    press(app, button)
    # The streamed turn plays its provisional cues first; the scene's own come after them.
    GLib.timeout_add(int(4 * TIMEOUT * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    if not any(h.startswith(prefix) for h in heard):
        fail("no announcement starting with %r; heard %r" % (prefix, heard))
    if not any(n.startswith(prefix) for n in shown):
        fail("no notification starting with %r showed; shown %r" % (prefix, shown))


def mine(event, name, pid):
    try:
        app = event.source.getApplication()
        return app is not None and app.name == name and app.get_process_id() == pid
    except GLib.Error:
        return False


def start(name, pid, focused):
    """Run before the app registers: what a reader that was there first hears of it."""
    heard = {"activate": False, "focus": []}

    def listener(event):
        if not mine(event, name, pid):
            return
        if event.type.startswith("window:activate"):
            heard["activate"] = True
        elif event.type.startswith("object:state-changed:focused") and event.detail1:
            heard["focus"].append(event.source.name)
        if heard["activate"] and any(f.startswith(focused) for f in heard["focus"]):
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(listener, "window:activate", "object:state-changed:focused")
    print("listening", flush=True)
    GLib.timeout_add(int(TIMEOUT * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    if not heard["activate"] or not any(f.startswith(focused) for f in heard["focus"]):
        fail("at the start heard %r" % heard)


def keys(taken):
    seen = []

    def listener(event):
        seen.append((event.type == pyatspi.KEY_PRESSED_EVENT, event.event_string))
        presses = [k for down, k in seen if down]
        if all(k in presses for k in taken) and "Tab" in presses[max(presses.index(k) for k in taken):]:
            GLib.idle_add(pyatspi.Registry.stop)
        return event.event_string in taken

    pyatspi.Registry.registerKeystrokeListener(
        listener, mask=list(range(256)), kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
        synchronous=True, preemptive=True)
    print("listening", flush=True)
    GLib.timeout_add(int(TIMEOUT * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    presses = [k for down, k in seen if down]
    releases = [k for down, k in seen if not down]
    if not all(k in presses and k in releases for k in taken) or "Tab" not in presses:
        fail("heard the keys %r" % seen)


def focused_object(app):
    found = [n for n in nodes(app[0]) if pyatspi.STATE_FOCUSED in states(n)]
    return found[0] if len(found) == 1 else None


def focused(app, name):
    def holds():
        f = focused_object(app)
        return f is not None and (f.name == name or f.name.startswith(name + ", "))

    wait_for("the focus on " + name, holds)


def focus(app, name):
    target = wait_for("an object " + name, lambda: actionable(app[0], name))
    # A control takes the focus once it is enabled (the player's, after its opening).
    wait_for(name + " to be enabled", lambda: pyatspi.STATE_SENSITIVE in states(target))
    if not target.queryComponent().grabFocus():
        fail(name + " refused the focus")
    focused(app, name)


def tab(app, name):
    found = wait_for("the tab " + name, lambda: find(app[0], name, pyatspi.ROLE_PAGE_TAB))
    if pyatspi.STATE_SELECTED not in states(found) or pyatspi.STATE_SELECTABLE not in states(found):
        fail("the tab %s is not selected: %s" % (name, states(found)))
    if found.parent.getRole() != pyatspi.ROLE_PAGE_TAB_LIST:
        fail("the tab %s is in a %s" % (name, found.parent.getRoleName()))
    others = [c for c in found.parent if c is not None and c.name != name]
    if not others or any(pyatspi.STATE_SELECTED in states(c) for c in others):
        fail("the other tabs are %r" % [(c.name, states(c)) for c in others])


def sheet(app, title):
    wait_for("the pane " + title, lambda: find(app[0], title, pyatspi.ROLE_PANEL))
    shown = [(n.getRoleName(), n.name) for n in nodes(app[0])]
    if any(role == "push button" and not name for role, name in shown) or any(n == "Drag handle" for _, n in shown):
        fail("the sheet shows %r" % shown)


def listen(app):
    heard = [0]

    def listener(event):
        heard[0] += 1

    for kind in ("object:", "focus:", "window:"):
        pyatspi.Registry.registerEventListener(listener, kind)
    print("listening", flush=True)
    pyatspi.Registry.start()


def main():
    if len(sys.argv) < 4:
        fail(__doc__)
    step, name, pid, args = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    if step == "start":
        start(name, pid, args[0])
        print("ok", flush=True)
        return
    if step == "keys":
        keys(args)
        print("ok", flush=True)
        return
    app = wait_for("the application on the bus", lambda: application(name, pid))
    if step == "landing":
        landing(app)
    elif step == "press":
        press(app, args[0])
    elif step == "list":
        list_item(app, *args[:3])
    elif step == "slide":
        slide(app, *args[:2])
    elif step == "type":
        type_into(app, args[0], args[1])
    elif step == "listen":
        listen(app)
    elif step == "announce":
        announce(app, *args[:4])
    elif step == "tab":
        tab(app, args[0])
    elif step == "focused":
        focused(app, args[0])
    elif step == "focus":
        focus(app, args[0])
    elif step == "sheet":
        sheet(app, args[0])
    else:
        fail("no step " + step)
    print("ok", flush=True)


if __name__ == "__main__":
    main()
