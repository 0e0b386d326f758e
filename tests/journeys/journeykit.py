"""The world of the end-to-end journeys: a display, the dev backend with its demo data and its time
server, and the Debug client started as a real process with the fake Windows commands, driven through
its test driver (one JSON command a line on a local socket) by objectName, as a person presses and
types. Every step leaves a picture in the build folder's journeys/ folder.

The journeys run on the client side of the latency lab (devbackend/demo-lab.json), so the demo's
nodes answer with the lab's delays."""

import json
import os
import shutil
import signal
import sys
import socket
import struct
import subprocess
import time
import urllib.request

SOURCE = os.environ.get("KIVO_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
BUILD = os.environ.get("KIVO_BUILD_DIR") or os.path.join(SOURCE, "build")
# Each run of its own (CTest runs the journeys side by side, each in a lab of its own).
OUT = os.environ.get("KIVO_JOURNEYS_OUT") or os.path.join(BUILD, "journeys")
BACKEND_PORT = 18080  # the demo data's links name it; the lab's namespace has it to itself
# The dev backend's own time server, on the demo's port, so the splash's clock check answers at once
# instead of waiting out the settings' unreachable servers.
NTP_PORT = 18123
CORE_CONTROLLER = "http://127.0.0.1:30027"
INTERNET_SETTINGS = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"


class JourneyFailed(Exception):
    pass


def wait_for(what, check, timeout=30.0, step=0.1):
    """Polls `check` until it gives a true value, which is returned; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = check()
        except (OSError, ValueError, KeyError) as e:
            last = e
        else:
            if last:
                return last
        time.sleep(step)
    raise JourneyFailed(f"waited {timeout:.0f} s for {what}; last: {last!r}")


def display_answers(display, timeout=5.0):
    """Whether the X server of `display` (":N") completes a connection setup within `timeout` s:
    the setup request of protocol 11.0 without authorisation, answered by 1 (success) or by a
    refusal that still shows the server serving."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.connect("\0/tmp/.X11-unix/X" + display.lstrip(":"))
        s.sendall(struct.pack("<cxHHHHxx", b"l", 11, 0, 0, 0))
        return s.recv(1) in (b"\x00", b"\x01", b"\x02")
    except OSError:
        return False
    finally:
        s.close()


class World:
    """What every journey shares: the display, the dev backend with its time server, and the settings."""

    def __init__(self):
        shutil.rmtree(OUT, ignore_errors=True)
        os.makedirs(OUT)
        self.procs = []
        self.display = self._start_display()
        self._start_tray_host()
        settings = json.load(open(os.path.join(BUILD, "kivovpn-settings.json")))
        settings["ntpServers"] = [f"127.0.0.1:{NTP_PORT}"]
        self.settings = os.path.join(OUT, "kivovpn-settings.json")
        json.dump(settings, open(self.settings, "w"), ensure_ascii=False, indent=1)
        self.backend_log = open(os.path.join(OUT, "devbackend.log"), "w")
        # A copy of the demo data: the demo's own dev backend (setup-and-run, and its test) is told
        # apart by the path of its data.
        data = os.path.join(OUT, "demo-data.json")
        shutil.copyfile(os.path.join(SOURCE, "devbackend", "demo-data.json"), data)
        self.backend = self._spawn(
            [os.path.join(BUILD, "kivo-devbackend"), "--settings", self.settings, "--data", data,
             "--port", str(BACKEND_PORT), "--ntp-port", str(NTP_PORT)],
            stdout=self.backend_log)
        wait_for("the dev backend and its time server",
                 lambda: "time server" in open(self.backend_log.name).read(), 20)

    def _spawn(self, argv, **kw):
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stderr=subprocess.STDOUT, **kw)
        self.procs.append(p)
        return p

    def _start_display(self):
        # Xvfb servers started at the same moment (the journeys run side by side) have been seen to
        # fail their keyboard set-up ("XKB: Failed to compile keymap"); such a start is tried again.
        for attempt in range(5):
            display = self._try_display(attempt)
            if display:
                return display
            time.sleep(0.5 + attempt)
        raise JourneyFailed("Xvfb did not start (see xvfb.log)")

    def _try_display(self, attempt):
        r, w = os.pipe()
        log = open(os.path.join(OUT, f"xvfb-{attempt}.log" if attempt else "xvfb.log"), "w")
        # -noreset: the server is not set up anew each time the journeys' last client goes.
        self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     "-noreset"],
                    stdout=log, pass_fds=(w,))
        os.close(w)
        number = b""
        with os.fdopen(r, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    return None
                number += chunk
        return ":" + number.decode().strip()

    def _start_tray_host(self):
        """A tray on the display (trayer), as every Windows desktop has one: the client's tray icon
        and menu are real widgets then, and end with the client."""
        log = open(os.path.join(OUT, "trayer.log"), "w")
        env = dict(os.environ, DISPLAY=self.display)
        self._spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "24"], stdout=log, env=env)

        def tray_up():
            found = subprocess.run(["xdotool", "search", "--classname", "trayer"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            return found.returncode == 0 and found.stdout.strip()
        wait_for("the tray host on the display", tray_up, 30)

    # ---- the dev backend's control API

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{BACKEND_PORT}{path}", data=data,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            text = r.read().decode()
        return json.loads(text) if text.strip().startswith(("{", "[")) else text

    def backend_get(self, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{BACKEND_PORT}{path}", timeout=10) as r:
            return r.status, r.read().decode()

    def requests(self, path):
        return [e["call"] for e in self.control("/_control/log") if e.get("call", {}).get("path") == path]

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


SHOT_NUMBERS = {}  # a journey's folder -> the number of its last picture


class Client:
    """One start of the Debug client with its own data folder (kept across starts of one journey),
    the stand-in registry and the command log of the fake Windows commands."""

    def __init__(self, world, journey, language="en", dark=False, data=None, registry=None):
        self.world = world
        self.journey = journey
        self.dir = os.path.join(OUT, journey)
        os.makedirs(self.dir, exist_ok=True)
        self.data = data or os.path.join(self.dir, "data")
        self.registry = registry or os.path.join(self.dir, "registry.json")
        self.commands = os.path.join(self.dir, "commands.log")
        self.language = language
        self.dark = dark
        self.gl = dark
        self.proc = None
        self.sock = None

    def env(self, socket_path):
        env = dict(os.environ)
        lang = "zh_CN.UTF-8" if self.language == "zh" else "en_US.UTF-8"
        env.update({
            "DISPLAY": self.world.display,
            "QT_QPA_PLATFORM": "xcb",
            "LANG": lang, "LC_ALL": lang, "LANGUAGE": "zh_CN" if self.language == "zh" else "en_US",
            "KIVOVPN_SETTINGS": self.world.settings,
            "KIVOVPN_DATA_DIR": self.data,
            "KIVOVPN_CORE_DIR": BUILD,
            "KIVOVPN_ASSETS_DIR": os.path.join(BUILD, "assets"),
            "PATH": os.path.join(BUILD, "fakewin", "bin") + ":" + os.environ["PATH"],
            "KIVO_FAKEWIN_REGISTRY": self.registry,
            "KIVO_FAKEWIN_LOG": self.commands,
            "KIVO_TEST_DRIVER": socket_path,
            "KIVO_TEST_APPEARANCE": "dark" if self.dark else "light",
        })
        # The light runs draw with the renderer the client picks on this machine (no GPU: Qt Quick's
        # software one); the dark runs name OpenGL, as the client draws on a machine with a GPU.
        env.pop("QSG_RHI_BACKEND", None)
        env.pop("QT_QUICK_BACKEND", None)
        if self.gl:
            env["QSG_RHI_BACKEND"] = "opengl"
        return env

    def start(self, wait=True):
        # On a busy machine the display has been seen not to answer for a minute; the client, which
        # cannot start without it, waits for it here, and a start that still missed it is retried
        # once. Anything else that ends a start fails the journey.
        for attempt in (1, 2):
            wait_for("the display to answer", lambda: display_answers(self.world.display), 180, 1.0)
            self.starts = getattr(self, "starts", 0) + 1
            socket_path = os.path.join(self.dir, f"driver-{self.starts}.sock")
            self.log = open(os.path.join(self.dir, f"client-{self.starts}.log"), "w")
            self.proc = subprocess.Popen([os.path.join(BUILD, "kivovpn")], env=self.env(socket_path),
                                         stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
            self.sock = None
            if not wait:
                return self
            try:
                self.sock = wait_for("the client's driver", lambda: self._connect(socket_path), 90)
                break
            except JourneyFailed:
                if attempt == 2 or not self._missed_display():
                    raise
                print(f"  the client could not reach the display {self.world.display}; starting it again",
                      flush=True)
        wait_for("the window", lambda: self.cmd("state").get("visible"), 60)
        return self

    def _missed_display(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.flush()
        return "could not connect to display" in open(self.log.name, errors="replace").read()

    def _connect(self, path):
        if self.proc.poll() is not None:
            raise JourneyFailed(f"the client ended with {self.proc.returncode} (see {self.log.name})")
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(path)
        except OSError:
            s.close()
            return None
        s.settimeout(20)
        self.reader = s.makefile("rb")
        return s

    def cmd(self, command, **args):
        args["cmd"] = command
        self.sock.sendall(json.dumps(args).encode() + b"\n")
        line = self.reader.readline()
        if not line:
            raise JourneyFailed(f"the client closed its driver (see {self.log.name})")
        return json.loads(line)

    def ok(self, command, **args):
        answer = self.cmd(command, **args)
        if not answer.get("ok"):
            raise JourneyFailed(f"{command} {args}: {answer.get('error')}")
        return answer

    # ---- what a person sees and does

    def find(self, name):
        return self.cmd("find", name=name)

    def shown(self, name):
        a = self.find(name)
        return a.get("found") and a.get("shown")

    def text(self, name):
        return self.find(name).get("text", "")

    def routes(self):
        return self.cmd("state")["routes"]

    def wait_shown(self, name, timeout=30):
        return wait_for(f"{name} on screen", lambda: self.shown(name) and self.find(name), timeout)

    def wait_gone(self, name, timeout=30):
        wait_for(f"{name} gone", lambda: not self.shown(name), timeout)

    def wait_route(self, route, timeout=30):
        wait_for(f"route {route}", lambda: self.routes()[-1:] == [route], timeout)

    # The floating tab bar covers the bottom of the signed-in pages.
    TAB_BAR = 110

    def inside(self, name, below=0):
        """Shown, enabled and with its middle inside the window (a tab still swiping in is not),
        `below` pixels above the window's bottom."""
        a = self.find(name)
        if not (a.get("found") and a.get("shown") and a.get("enabled")):
            return False
        state = self.cmd("state")
        x, y = a["x"] + a["w"] / 2, a["y"] + a["h"] / 2
        return 0 <= x < state["width"] and 0 <= y < state["height"] - below

    def click(self, name, timeout=30):
        below = self.TAB_BAR if self.routes()[-1:] == ["/fullapp"] and not name.startswith("tab") else 0

        def ready():
            # A page still moving in takes no press (the page stack holds input back until it is
            # in place), and a person waits for it too.
            if self.cmd("prop", name="navigator", prop="busy").get("value"):
                return False
            if self.inside(name, below):
                return True
            if self.shown(name):  # below or above the fold: scrolled to, as a person would
                if not self.cmd("reveal", name=name, below=below).get("ok") and self.inside(name):
                    return True  # in no list: where it is, it is pressable
            return False
        wait_for(f"{name} on screen to press", ready, timeout)
        self.ok("click", name=name)

    def type(self, name, text):
        self.wait_shown(name)
        self.ok("type", name=name, text=text)

    def names(self, prefix, within=None):
        args = {"prefix": prefix}
        if within:
            args["within"] = within
        return self.cmd("names", **args)["names"]

    def shot(self, step):
        # One count per folder: the clients of one journey (a second start) share it, in order.
        number = SHOT_NUMBERS[self.dir] = SHOT_NUMBERS.get(self.dir, 0) + 1
        time.sleep(0.3)  # the frame after the last change
        path = os.path.join(self.dir, f"{number:02d}-{step}.png")
        self.ok("shot", path=path)
        return path

    # ---- the machine around it

    def registry_values(self):
        try:
            all_keys = json.load(open(self.registry))
        except (OSError, ValueError):
            return {}
        for key, values in all_keys.items():
            if key.lower().endswith("internet settings"):
                return values
        return {}

    def command_lines(self, program):
        lines = []
        try:
            for line in open(self.commands):
                entry = json.loads(line)
                if entry.get("cmd") == program:
                    lines.append(entry.get("args", []))
        except OSError:
            pass
        return lines

    def quit_by_tray(self, timeout=30):
        self.ok("tray", key="exit")
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise JourneyFailed("the tray's quit did not end the client")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(10)

    def finish(self):
        """The end of a journey: a picture of the window when it failed, then the stop."""
        if sys.exc_info()[0] is not None and self.proc and self.proc.poll() is None and self.sock:
            try:
                self.shot("failed")
            except Exception:  # the picture is a help, the failure stays the journey's own
                pass
        self.stop()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()


def core_configs():
    with urllib.request.urlopen(CORE_CONTROLLER + "/configs", timeout=5) as r:
        return json.loads(r.read().decode())


def port_open(port):
    s = socket.socket()
    s.settimeout(1)
    try:
        return s.connect_ex(("127.0.0.1", port)) == 0
    finally:
        s.close()
