#!/usr/bin/python3
"""Her window as a screen reader meets it on the desktop's accessibility bus.

Starts the real program on a private X server, session bus and AT-SPI bus,
walks the accessible tree and checks every control's role and name, then
talks to her and checks that her words reach an AT-SPI listener: as text
changes of the speech line and as the notification that Orca reads out.
A second start, on a dictionary that cannot be read, checks the error box.
First of all she is started while the session's accessibility is still off,
as at a login where the screen reader is turned on later, and must be found
once it is turned on.

Usage: accessibility_test.py PROGRAM RESOURCES_DIR OUTPUT_DIR
The tree it saw is written to OUTPUT_DIR/accessibility-tree.txt.
"""

import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PROGRAM, RESOURCES, OUTPUT = (os.path.abspath(a) for a in sys.argv[1:4])

# The tree at start, depth first: (depth, role, name, showing). pendingQuestion (the
# pending question) and the mouth-open overlay are left out on purpose; a
# scene picture is not showing until its scene.
EXPECTED_TREE = [
    (0, "frame", "ミルフェ", True),
    (1, "notification", "ミルフェの言葉", True),
    (1, "image", "ミルフェの顔", True),
    (1, "notification", "ミルフェのランク", True),
    (1, "image", "トイレに行っているミルフェ", False),
    (1, "image", "シャワーを浴びているミルフェ", False),
    (1, "image", "眠っているミルフェ", False),
    (1, "text", "ミルフェへの言葉", True),
    (1, "push button", "喋る", True),
    (1, "push button", "教える", True),
    (1, "push button", "教えない", True),
    (1, "push button", "独り言", True),
    (1, "push button", "ゲストファイル作成", True),
    (1, "push button", "ゲスト", True),
    (1, "push button", "ゲスト終了", True),
    (1, "panel", "ボケ\u3000モード", True),
    (2, "radio button", "天然ボケ炸裂", True),
    (2, "radio button", "ボケてる", True),
    (2, "radio button", "ボケなし", True),
]

SENTENCE = "こんにちは"
DEPARTURE = "ちょっとトイレに行ってくるね。"  # the toilet scene's departure line
AWAY = "いやぁぁぁぁぁ！"  # what the speech line shows while she is away
RETURN = "お待たせ。"  # and when she is back

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def reply_to(sentence):
    """The reply the starter dictionary gives to a sentence it holds."""
    with open(os.path.join(RESOURCES, "data.txt"), "rb") as f:
        lines = f.read().decode("cp932").split("\r\n")
    for i in range(0, len(lines) - 1, 2):
        if lines[i] == sentence:
            return lines[i + 1]
    raise SystemExit(f"the starter dictionary has no prompt {sentence!r}")


class Desktop:
    """A private X server, session bus and accessibility bus; everything it
    starts runs in a process group of its own and is ended with it."""

    def __init__(self, scratch):
        self.procs = []
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, HOME=scratch, XDG_RUNTIME_DIR=runtime,
                        XDG_CACHE_HOME=os.path.join(scratch, "cache"),
                        XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                        # The bus launcher keeps the accessibility switch in
                        # GSettings: in memory here, out of everyone's dconf.
                        GSETTINGS_BACKEND="memory")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        self.log = open(os.path.join(scratch, "desktop.log"), "w")

        self.env["DISPLAY"] = self.start_x_server()

        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        # Ready once it holds its name; asked before, the bus would start a
        # second one.
        for _ in range(200):
            owned = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                env=self.env, capture_output=True, text=True, timeout=20).stdout
            if "boolean true" in owned:
                break
            time.sleep(0.05)
        # Our own process reads the bus address from the environment when
        # the AT-SPI library starts, so only now may it be imported.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                    "XDG_RUNTIME_DIR", "HOME")})

    def start_x_server(self):
        """Xvfb on a display number that no other X server uses. A server
        of another mount namespace (another test run on this machine) has
        no lock file here, but its abstract socket is shared, and X clients
        try that first: so both must be free."""
        for number in random.sample(range(100, 1000), 20):
            path = f"/tmp/.X11-unix/X{number}"
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(path):
                continue
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
                try:
                    probe.connect("\0" + path)
                    continue  # someone listens there
                except OSError:
                    pass
            read_end, write_end = os.pipe()
            server = self.start(["Xvfb", f":{number}", "-displayfd", str(write_end),
                                 "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                 # no reset as the last client leaves: it
                                 # refuses the clients that connect meanwhile
                                 "-noreset"],
                                pass_fds=(write_end,))
            os.close(write_end)
            ready = b""
            while not ready.endswith(b"\n"):
                chunk = os.read(read_end, 16)
                if not chunk:
                    break  # it ended: the number was taken after all
                ready += chunk
            os.close(read_end)
            if ready.strip() == str(number).encode():
                return f":{number}"
            self.stop(server)
        raise SystemExit("no free X display for Xvfb")

    def start(self, cmd, **kw):
        kw.setdefault("stdout", self.log)
        kw.setdefault("stderr", self.log)
        proc = subprocess.Popen(cmd, env=kw.pop("env", self.env), start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def mirufe(self, folder, always_on=True):
        """Her program in the folder. always_on: Qt's switch that puts a
        program on the accessibility bus whatever the session says; without
        it she is on her own, as a user starts her."""
        env = dict(self.env, QT_QPA_PLATFORM="xcb")
        env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        if always_on:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        return self.start([PROGRAM], cwd=folder, env=env)

    def accessibility_status(self):
        """The session's accessibility switches, as the bus launcher holds them."""
        out = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.GetAll", "string:org.a11y.Status"],
            env=self.env, check=True, capture_output=True, text=True, timeout=20).stdout
        words = out.split()
        return {name.strip('"'): words[i + 3] == "true"
                for i, name in enumerate(words) if name in ('"IsEnabled"', '"ScreenReaderEnabled"')}

    def turn_accessibility_on(self):
        """What the desktop does when the user turns the screen reader on."""
        subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
             "variant:boolean:true"], env=self.env, check=True, capture_output=True, timeout=20)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20,
                              capture_output=True, text=True).stdout

    def focus(self, proc):
        window = self.xdotool("search", "--sync", "--onlyvisible", "--pid", str(proc.pid)).split()[0]
        self.xdotool("windowfocus", "--sync", window)

    def focus_elsewhere(self):
        """Takes the focus from every window, as turning to another program does."""
        info = subprocess.run(["xwininfo", "-root"], env=self.env, check=True, timeout=20,
                              capture_output=True, text=True).stdout
        root = next(line.split()[3] for line in info.splitlines() if "Window id:" in line)
        self.xdotool("mousemove", "0", "0")  # the focus would follow the pointer into her window
        self.xdotool("windowfocus", root)

    def stop(self, proc):
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def close(self):
        for proc in reversed(self.procs):
            self.stop(proc)
        self.log.close()


class Listener:
    """Every AT-SPI event of a few kinds, in the order they came."""

    def __init__(self, pyatspi):
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.events = []
        # Registered by family: Qt sends a kind of event only while someone
        # listens for it, and it knows listeners by these family names.
        for kind in ("object:text-changed", "object:state-changed", "window:activate"):
            pyatspi.Registry.registerEventListener(self.note, kind)
        self.pump(0.5)  # the program learns of the listeners over the bus

    def note(self, event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # a source that is gone already
            role, name = "?", "?"
        data = event.any_data if isinstance(event.any_data, str) else None
        self.events.append((event.type, role, name, event.detail1, data))

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if not self.context.iteration(False):
                time.sleep(0.01)

    def wait_for(self, predicate, timeout, since=0):
        """The index of the first event from `since` on that matches, or None."""
        end = time.monotonic() + timeout
        while True:
            for i in range(since, len(self.events)):
                if predicate(self.events[i]):
                    return i
            if time.monotonic() >= end:
                return None
            self.pump(0.05)

    def heard(self, kind, role, name, text=None, detail1=None, timeout=60, since=0):
        return self.wait_for(lambda e: e[0] == kind and e[1] == role and e[2] == name
                             and (text is None or e[4] == text)
                             and (detail1 is None or e[3] == detail1), timeout, since) is not None


def application_of(pyatspi, proc, timeout=20):
    end = time.monotonic() + timeout
    seen = []
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise SystemExit(f"the program ended at start, with {proc.returncode}")
        seen = []
        for app in pyatspi.Registry.getDesktop(0):
            if app is None:
                continue
            app.clearCache()  # its window may have come after it was first seen
            seen.append((app.get_process_id(), app.name, app.childCount))
            if app.get_process_id() == proc.pid and app.childCount > 0:
                return app
        time.sleep(0.1)
    raise SystemExit(f"the program never appeared on the accessibility bus (saw {seen})")


def walk(pyatspi, obj, depth=0):
    showing = obj.getState().contains(pyatspi.STATE_SHOWING)
    yield depth, obj.getRoleName(), obj.name, showing, obj
    for child in obj:
        yield from walk(pyatspi, child, depth + 1)


def child_named(frame, name):
    found = next((c for c in frame if c.name == name), None)
    if found is None:
        failures.append(f"no control named {name!r}")
        raise SystemExit(f"FAIL no control named {name!r}: nothing more to check")
    return found


def conversation(desktop, pyatspi, scratch):
    folder = os.path.join(scratch, "conversation")
    os.mkdir(folder)
    shutil.copy(os.path.join(RESOURCES, "data.txt"), folder)
    # One monologue line, the toilet departure, so the first idle tick sends
    # her away and the scene's picture comes up a known time later.
    with open(os.path.join(folder, "hitori.txt"), "wb") as f:
        f.write(DEPARTURE.encode("cp932") + b"\r\n")

    started = time.monotonic()
    proc = desktop.mirufe(folder)
    app = application_of(pyatspi, proc)
    frame = app[0]
    tree = [(d, r, n, s) for d, r, n, s, _ in walk(pyatspi, frame)]
    with open(os.path.join(OUTPUT, "accessibility-tree.txt"), "w") as out:
        for depth, role, name, showing in tree:
            out.write(f"{'  ' * depth}{role}: {name}{'' if showing else '  (not showing)'}\n")
    print("The accessible tree at start:")
    with open(os.path.join(OUTPUT, "accessibility-tree.txt")) as f:
        print(f.read(), end="")
    if not check(tree == EXPECTED_TREE, "the tree holds every control by role and name, and no more"):
        for got, want in zip(tree + [None] * 30, EXPECTED_TREE + [None] * 30):
            if got != want:
                print(f"     got {got}, expected {want}")
    entry = child_named(frame, "ミルフェへの言葉")
    check(entry.getState().contains(pyatspi.STATE_FOCUSABLE), "the input line takes the focus")

    listener = Listener(pyatspi)
    desktop.focus(proc)
    check(listener.heard("window:activate", "frame", "ミルフェ"),
          "her window announces its activation")
    active_after = time.monotonic() - started

    # The first idle tick (3 s after start) shows her rank and the departure.
    speech, rank = "ミルフェの言葉", "ミルフェのランク"
    at = listener.wait_for(lambda e: e[0] == "object:text-changed:insert" and e[2] == rank
                           and (e[4] or "").startswith("ＲＡＮＫ：\u3000"), timeout=60)
    check(at is not None, "the rank reaches the listener as inserted text")
    check(listener.heard("object:text-changed:insert", "notification", speech, DEPARTURE),
          "the departure line reaches the listener")
    # Read out only in her active window; a machine too slow to activate it
    # within those 3 s cannot tell.
    if active_after < 2.5:
        check(listener.heard("object:state-changed:showing", "notification", rank, detail1=1,
                             since=at or 0), "the rank is announced as a notification")
        check(listener.heard("object:state-changed:showing", "notification", speech, detail1=1,
                             since=at or 0), "the departure line is announced as a notification")
    else:
        print(f"     (window active only after {active_after:.1f} s: rank announcement not checked)")

    # Talk: the sentence goes in through the entry's editable text, Enter as
    # a real key press, as a screen reader user would send it.
    reply = reply_to(SENTENCE)
    before = len(listener.events)
    check(entry.queryEditableText().setTextContents(SENTENCE), "the input line takes the sentence")
    desktop.xdotool("key", "Return")
    check(listener.heard("object:text-changed:insert", "notification", speech, reply, since=before),
          f"her reply {reply!r} reaches the listener as inserted text")
    # Read out only in her active window: on a loaded machine her scene's
    # first away tick may have minimised her by now.
    if frame.getState().contains(pyatspi.STATE_ACTIVE):
        check(listener.heard("object:state-changed:showing", "notification", speech, detail1=1,
                             since=before), "her reply is announced as a notification")
    else:
        print("     (her scene took her window away before her reply: its announcement not checked)")
    # Her toilet scene runs meanwhile, and on a loaded machine an away tick
    # can put its text on the speech line before these reads. The
    # description is read first: a text still holding her reply after it
    # shows a description that lags.
    line = child_named(frame, speech)
    description = line.description
    text = line.queryText().getText(0, -1)
    overwritten = text == AWAY
    check(text == reply or overwritten, "the speech line's text is her reply")
    check(description == reply or (overwritten and description == AWAY),
          "the speech line's description is her reply")
    if overwritten:
        print("     (an away tick came before the speech line was read: her away text read instead)")

    # The user turns away before the scene's first away tick (2 s after the
    # departure), which puts the door over her face and her away text up.
    # On a loaded machine the scene's first away tick may have minimised her
    # already: then she is no longer the active window before the user turns.
    already = not frame.getState().contains(pyatspi.STATE_ACTIVE)
    turned = len(listener.events)
    desktop.focus_elsewhere()
    turned_away = listener.heard("object:state-changed:active", "frame", "ミルフェ", detail1=0,
                                 since=turned, timeout=10 if already else 60)
    check(already or turned_away, "her window is no longer the active one")
    check(listener.heard("object:state-changed:showing", "image", "トイレに行っているミルフェ",
                         detail1=1), "the toilet picture shows when she is away")
    away = listener.wait_for(lambda e: e[0] == "object:text-changed:insert" and e[2] == speech
                             and e[4] == AWAY, timeout=60)
    check(away is not None, "her away text reaches the listener")
    showing = child_named(frame, "トイレに行っているミルフェ").getState().contains(pyatspi.STATE_SHOWING)
    if not showing and listener.heard("object:text-changed:insert", "notification", speech, RETURN,
                                      timeout=0):
        print("     (her scene was over before the picture was read: not checked)")
    else:
        check(showing, "the toilet picture is reported as showing")
    if turned_away and away is not None and away > turned:
        listener.pump(0.3)
        # Up to her return, which a loaded machine may have reached by now:
        # back in her own window she is read out again.
        returned = listener.wait_for(lambda e: e[0] == "object:text-changed:insert" and e[2] == speech
                                     and e[4] == RETURN, timeout=0, since=away)
        check(not any(e[0] == "object:state-changed:showing" and e[2] == speech
                      for e in listener.events[away:returned]),
              "her away text is not read out over another window")
        back = len(listener.events)
        desktop.focus(proc)
        check(listener.heard("object:state-changed:showing", "notification", speech, detail1=1,
                             since=back), "her away text is read out when the user comes back")
    else:
        print("     (the away tick came before the window was left: not checked)")
    print(f"     (conversation took {time.monotonic() - started:.1f} s)")
    print("Events heard:")
    for event in listener.events:
        print("    ", event)
    desktop.stop(proc)


def error_box(desktop, pyatspi, scratch):
    # A dictionary that is a folder cannot be opened: Talk reports it.
    folder = os.path.join(scratch, "broken")
    os.makedirs(os.path.join(folder, "data.txt"))
    shutil.copy(os.path.join(RESOURCES, "hitori.txt"), folder)
    proc = desktop.mirufe(folder)
    app = application_of(pyatspi, proc)
    listener = Listener(pyatspi)
    desktop.focus(proc)
    entry = child_named(app[0], "ミルフェへの言葉")
    entry.queryEditableText().setTextContents(SENTENCE)
    desktop.xdotool("key", "Return")
    # Orca reads an alert out when it becomes active: its title and text.
    check(listener.heard("object:state-changed:active", "alert", "ミルフェ", detail1=1),
          "the error box becomes active as an alert")
    box = next((w for w in app if w.getRoleName() == "alert"), None)
    texts = [n for _, r, n, _, _ in walk(pyatspi, box)] if box else []
    check(any("data.txt" in t for t in texts), f"the alert holds the error text ({texts})")
    desktop.stop(proc)


def screen_reader_comes_later(desktop, pyatspi, scratch):
    """Started while the session's accessibility is off; then the desktop turns
    it on, as when the user starts a screen reader after logging in."""
    folder = os.path.join(scratch, "later")
    os.mkdir(folder)
    shutil.copy(os.path.join(RESOURCES, "data.txt"), folder)
    shutil.copy(os.path.join(RESOURCES, "hitori.txt"), folder)
    if not check(desktop.accessibility_status() == {"IsEnabled": False, "ScreenReaderEnabled": False},
                 "the session's accessibility is off at her start"):
        return
    proc = desktop.mirufe(folder, always_on=False)
    # Her window is up: everything she decides at start is decided.
    desktop.xdotool("search", "--sync", "--onlyvisible", "--pid", str(proc.pid))
    desktop.turn_accessibility_on()
    check(desktop.accessibility_status()["IsEnabled"], "the session's accessibility is on")
    try:
        app = application_of(pyatspi, proc)
    except SystemExit as gone:
        check(False, f"a screen reader that comes later finds her ({gone})")
        desktop.stop(proc)
        return
    frame = app[0]
    check((frame.getRoleName(), frame.name) == ("frame", "ミルフェ"),
          "a screen reader that comes later finds her window")
    check(any(c.name == "ミルフェへの言葉" for c in frame), "and her input line in it")
    desktop.stop(proc)


def main():
    os.makedirs(OUTPUT, exist_ok=True)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="mirufe-a11y-") as scratch:
        desktop = Desktop(scratch)
        try:
            import pyatspi
            # First, while the session's accessibility is still off.
            screen_reader_comes_later(desktop, pyatspi, scratch)
            conversation(desktop, pyatspi, scratch)
            error_box(desktop, pyatspi, scratch)
        except BaseException:
            desktop.log.flush()
            with open(os.path.join(scratch, "desktop.log"), errors="replace") as log:
                print("The desktop's log:\n" + log.read()[-4000:])
            raise
        finally:
            desktop.close()
    print(f"{len(failures)} failed, in {time.monotonic() - started:.1f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
