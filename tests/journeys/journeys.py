#!/usr/bin/env python3
"""A user's journeys end to end, in the real window of the Debug client (journeykit.py says how).

    journeys.py [journey ...]     all of them when none is named

Each journey starts from what the earlier ones left where it says so (the signed-in data folder);
each runs once in English with the light theme and once in Chinese with the dark one, unless it
says otherwise. The pictures are in <build>/journeys/<journey>-<language>/."""

import glob
import json
import os
import re
import sys
import time
import traceback

from journeykit import (INTERNET_SETTINGS, SOURCE, Client, JourneyFailed, World, core_configs,
                        port_open, wait_for)

DEMO_USER = ("demo@kivo.test", "demo-password")
# The user's own proxy setting before the client ever ran: it must come back after every disconnect.
USERS_OWN = {"ProxyEnable": 0, "ProxyServer": "10.9.9.9:3128", "ProxyOverride": "*.corp.example"}
# A company's: its proxy switched on, a bypass list and an automatic configuration script. Every value
# a connect changes is set, so a restore that misses one shows.
COMPANY_PROXY = {"ProxyEnable": 1, "ProxyServer": "http=proxy.corp.example:8080;https=proxy.corp.example:8443",
                 "ProxyOverride": "*.corp.example;10.*;intranet",
                 "AutoConfigURL": "http://wpad.corp.example/proxy.pac"}
# The values of the user's setting that a connect and its restore touch, as the registry file names them.
USER_SETTING_VALUES = ("proxyenable", "proxyserver", "proxyoverride", "autoconfigurl")


def check(condition, what):
    if not condition:
        raise JourneyFailed(what)


def registry_entries(own):
    """The registry file's entries of a user setting: names lower-cased."""
    return {name.lower(): {"name": name, "type": "REG_DWORD" if name == "ProxyEnable" else "REG_SZ",
                           "data": value} for name, value in own.items()}


def seed_registry(client, own=USERS_OWN):
    """The stand-in registry's file (the fake `reg` and the client share it)."""
    client.own_setting = own
    key = INTERNET_SETTINGS.replace("HKEY_CURRENT_USER", "HKCU").lower()
    json.dump({key: registry_entries(own)}, open(client.registry, "w"), indent=2)


def registry_value(client, name):
    entry = client.registry_values().get(name.lower())
    return entry.get("data") if isinstance(entry, dict) else None


def users_setting_is_back(client):
    """Exactly the seeded setting: each value with its name, type and data, none added."""
    values = client.registry_values()
    now = {name: values[name] for name in USER_SETTING_VALUES if name in values}
    return now == registry_entries(getattr(client, "own_setting", USERS_OWN))


# ---- the journeys' steps

def sign_in(c, first_start=True):
    """Splash page → (terms) → sign-in with the demo user → the home tab with plan, data and expiry."""
    c.wait_shown("splashPage", 60)
    c.shot("splash")
    if first_start:
        c.wait_shown("termsAccept", 90)
        c.shot("terms")
        c.click("termsAccept")
        c.wait_gone("termsAccept")
    else:
        # The terms come again when their acceptance was not stored yet.
        wait_for("the start page's checks", lambda: c.inside("splashSignInButton") or c.shown("termsAccept"), 90)
        if c.shown("termsAccept"):
            c.click("termsAccept")
            c.wait_gone("termsAccept")
    c.click("splashSignInButton", 90)
    c.wait_route("/login")
    # After a sign-out the kept e-mail and password are filled in already.
    for field, value in (("loginEmailInput", DEMO_USER[0]), ("loginPasswordInput", DEMO_USER[1])):
        if c.text(field) != value:
            check(not c.text(field), f"{field} holds neither nothing nor the demo user's: {c.text(field)!r}")
            c.type(field, value)
    c.shot("sign-in-filled")
    c.click("loginSubmit")
    c.wait_route("/fullapp", 60)
    home_shows_the_plan(c)


def home_shows_the_plan(c, plan=None):
    c.wait_shown("subscriptionCard", 60)
    wait_for("the plan's name", lambda: c.text("planName").strip(), 60)
    if plan:
        wait_for(f"the plan {plan!r}", lambda: plan in c.text("planName"), 60)
    wait_for("the data left", lambda: re.search(r"\d", c.text("remainingText") or c.text("statusText")), 30)
    wait_for("the expiry", lambda: re.search(r"\d", c.text("expiryText")), 30)
    end_the_tour(c)
    # The home tab's start phase refuses presses until it ends.
    wait_for("the start phase's end", lambda: not home_state(c, "isStarting"), 30)
    c.shot("home")


def end_the_tour(c):
    """The first open's tour: waited for while it is due (it comes a moment after the tab is at
    rest), then its button pressed through to the end, as a person would."""
    wait_for("the tour, when due", lambda: c.shown("tourButton") or not app_state(c, "tourPending"), 20)
    for _ in range(30):
        if not c.shown("tourButton"):
            time.sleep(0.3)
            if not c.shown("tourButton"):
                return
            continue
        step = c.text("tourText")
        c.ok("click", name="tourButton")
        # The press moves the tour on at once: another step's text, or the tour closed.
        wait_for_optional_check(lambda: not c.shown("tourButton") or c.text("tourText") != step, 1.0)
    raise JourneyFailed("the tour did not end")


def open_tab(c, index):
    """A tab of the frame by its button; presses wait for its page to have slid into place and to
    stand whole: a page first shown by a slide is made a slice at a time, and a row made after a
    press was aimed moves what the press was aimed at."""
    c.click(f"tabButton{index}")
    wait_for(f"tab {index} in place", lambda: abs(c.find(f"tabPage{index}").get("x", -1)) < 0.5, 10)
    wait_for(f"tab {index} made", lambda: c.cmd("prop", name=f"tabPage{index}", prop="status").get("value") in (1, "Ready"), 60)
    time.sleep(0.3)


def pick_capture_mode(c, tun):
    """The connect card's capture picker: its menu, then the TUN item or the system proxy's."""
    c.click("captureModePicker")
    c.wait_shown("captureModePickerItem0")
    c.shot("capture-menu")
    items = c.names("captureModePickerItem")
    check(len(items) == 2, f"two capture modes, saw {items}")
    titles = {name: c.ok("prop", name=name, prop="title")["value"] for name in items}
    chosen = [name for name, title in titles.items() if ("TUN" in title) == tun]
    check(len(chosen) == 1, f"one capture item for {'TUN' if tun else 'the system proxy'}: {titles}")
    c.click(chosen[0])
    c.wait_gone("captureModePickerItem0")
    return titles[chosen[0]]


def pick_routing_mode(c, smart):
    """The connect card's routing picker: its menu, then "Smart" or "Global" by its title."""
    c.click("routingModePicker")
    c.wait_shown("routingModePickerItem0")
    items = c.names("routingModePickerItem")
    check(len(items) == 2, f"two routing modes, saw {items}")
    titles = {name: c.ok("prop", name=name, prop="title")["value"] for name in items}
    wanted = ("Smart", "智能模式") if smart else ("Global", "全局模式")
    chosen = [name for name, title in titles.items() if title.strip() in wanted]
    check(len(chosen) == 1, f"one routing item for {wanted}: {titles}")
    c.click(chosen[0])
    c.wait_gone("routingModePickerItem0")
    wait_for("the routing mode taken", lambda: app_state(c, "ruleMode") == smart, 10)


def app_state(c, prop):
    return c.ok("controller", name="AppController", prop=prop)["value"]


def home_state(c, prop):
    """A flag of the connection's state, which the home controller shows."""
    return c.ok("controller", name="HomeController", prop=f"flags.{prop}")["value"]


def settled(c):
    return not home_state(c, "isSwitching") and not home_state(c, "isCheckingServers")


def wait_connected(c, timeout=120):
    wait_for("connected", lambda: app_state(c, "connected") and settled(c), timeout)
    wait_for("the connected time", lambda: re.fullmatch(r"\d\d:\d\d:\d\d", c.text("connectSubtitle").strip()), 10)
    # The first connects ask the user to invite friends; a person says no more of it. The client
    # asks before its switch has ended, and not at all once the refusal is stored.
    if not invite_refused(c) and wait_for_optional(c, "inviteNeverShowButton", 3):
        c.shot("invite")
        c.click("inviteNeverShowButton")
        c.wait_gone("inviteNeverShowButton")
        wait_for("the invitation's refusal stored", lambda: invite_refused(c), 10)


def invite_refused(c):
    try:
        return json.load(open(os.path.join(c.data, "preferences.json"))).get("NEVER_SHOW_INVITE_DIALOG") is True
    except (OSError, ValueError):
        return False


def wait_disconnected(c, timeout=60):
    wait_for("disconnected", lambda: not app_state(c, "connected") and settled(c), timeout)


def timer_runs(c):
    first = c.text("connectSubtitle")
    wait_for("the connected time to move", lambda: c.text("connectSubtitle") != first, 10)


def our_proxy_is_set(c):
    server = registry_value(c, "ProxyServer") or ""
    override = registry_value(c, "ProxyOverride") or ""
    return registry_value(c, "ProxyEnable") == 1 and "127.0.0.1:" in server and "<local>" in override


def connect_system_proxy(c):
    pick_capture_mode(c, tun=False)
    c.click("connectButton")
    wait_connected(c)
    wait_for("our proxy in the registry", lambda: our_proxy_is_set(c), 20)


def disconnect(c):
    c.click("connectButton")
    wait_disconnected(c)


# ---- the journeys

def journey_first_start(world, name, language, dark, own=USERS_OWN):
    c = Client(world, f"{name}-{language}", language, dark)
    seed_registry(c, own)
    c.start()
    try:
        sign_in(c)
        return c
    except Exception:
        c.finish()
        raise


JOURNEYS = {}


def journey(fn):
    JOURNEYS[fn.__name__] = fn
    return fn


def draws_as_chosen(c):
    """Without a GPU, and no renderer named, the window draws with Qt Quick's software renderer:
    no GL driver, no LLVM. Named OpenGL, it draws through the GL driver."""
    if glob.glob("/dev/dri/renderD*"):
        return True
    with open(f"/proc/{c.proc.pid}/maps") as f:
        maps = f.read()
    gl_driver = any(lib in maps for lib in ("libLLVM", "_dri.so", "libGLX_mesa"))
    return gl_driver == c.gl


@journey
def first_start(world, language, dark):
    c = journey_first_start(world, "first-start", language, dark)
    check(draws_as_chosen(c), "the GL driver loaded only where OpenGL was named")
    c.stop()


@journey
def system_proxy(world, language, dark):
    """Connect through the system proxy: our proxy and bypass list in the registry, the time
    runs; the disconnect puts the user's own setting back."""
    c = journey_first_start(world, "system-proxy", language, dark)
    try:
        connect_system_proxy(c)
        c.shot("connected")
        timer_runs(c)
        disconnect(c)
        wait_for("the user's own proxy setting back", lambda: users_setting_is_back(c), 20)
        c.shot("disconnected")
    finally:
        c.finish()


@journey
def smart_routing(world, language, dark):
    """The demo's subscription in "Smart" routing: the core routes by the rules and the chosen
    node is selected in the demo's one selector, through the system proxy and through TUN."""
    c = journey_first_start(world, "smart-routing", language, dark)
    try:
        pick_routing_mode(c, smart=True)
        connect_system_proxy(c)
        check(core_configs().get("mode", "").lower() == "rule", f"the core routes by rule: {core_configs()}")
        c.shot("connected-proxy")
        disconnect(c)
        pick_capture_mode(c, tun=True)
        c.click("connectButton")
        c.wait_shown("tunWarningConfirm", 30)
        c.click("tunWarningConfirm")
        wait_connected(c)
        check(core_configs().get("mode", "").lower() == "rule", f"the core routes by rule: {core_configs()}")
        c.shot("connected-tun")
        disconnect(c)
    finally:
        c.finish()


@journey
def tun(world, language, dark):
    """Connect through TUN: the warning once, the core's TUN on, the firewall's rules for the
    client; the disconnect switches TUN off."""
    c = journey_first_start(world, "tun", language, dark)
    try:
        pick_capture_mode(c, tun=True)
        c.click("connectButton")
        c.wait_shown("tunWarningConfirm", 30)
        c.shot("tun-warning")
        c.click("tunWarningConfirm")
        wait_connected(c)
        wait_for("the core's TUN on", lambda: core_configs().get("tun", {}).get("enable") is True, 30)
        rules = [" ".join(a) for a in c.command_lines("netsh")]
        check(any("name=kivovpnin" in r and "add" in r for r in rules), f"the inbound rule added: {rules}")
        check(any("name=kivovpnout" in r and "add" in r for r in rules), f"the outbound rule added: {rules}")
        check(registry_value(c, "ProxyEnable") != 1, "TUN leaves the system proxy alone")
        c.shot("connected")
        disconnect(c)
        wait_for("the core's TUN off", lambda: core_configs().get("tun", {}).get("enable") is False, 30)
        c.shot("disconnected")
    finally:
        c.finish()


def lab_delays():
    """Node name → the lab's one-way delay of its address (None: down), from the demo's data."""
    lab = json.load(open(os.path.join(SOURCE, "devbackend", "demo-lab.json")))
    delay = {n["address"]: (None if n.get("down") else n["delayMs"]) for n in lab["nodes"]}
    data = json.load(open(os.path.join(SOURCE, "devbackend", "demo-data.json")))
    out = {}
    for server in data["servers"]:
        host = server.get("host") or server.get("server")
        if host in delay:
            out[server["name"]] = delay[host]
    return out


def chip_ms(text):
    m = re.search(r"(\d+)\s*ms", text)
    return int(m.group(1)) if m else None


def open_group(c, g):
    """One group's panel open (one is open at a time), pressed again while it stays closed."""
    def opened():
        rows = c.names(f"nodeRow_{g}_")
        if rows:
            return rows
        # The panel opens at the press (the open one is remembered only 550 ms later).
        if c.ok("controller", name="NodesPageController", prop="expandedPanel")["value"] != g:
            c.click(f"groupHeader{g}")
        return None
    return wait_for(f"group {g}'s rows", opened, 20)


def row_latency(c, row):
    return chip_ms(c.ok("prop", name=row, prop="chipText").get("value") or "")


@journey
def nodes(world, language, dark):
    """The nodes tab: test all, the latencies are the lab's; a node of another group chosen
    while connected reconnects through it; sort by latency."""
    c = journey_first_start(world, "nodes", language, dark)
    try:
        open_tab(c, 1)
        c.wait_shown("nodesPage")
        end_the_tour(c)
        # Tested while disconnected: a test through a connection is refused.
        def test_running():
            return c.ok("controller", name="ServerController", prop="latencyTestRunning")["value"]

        def test_started():
            # Pressed again while the page still refuses (its node list loading), as a person would.
            if not test_running():
                c.click("pingAllButton")
                wait_for_optional_check(test_running, 0.5)
            return test_running()

        def latency_test():
            wait_for("the latency test to start", test_started, 30)
            wait_for("the latency test's end", lambda: not test_running(), 120)

        delays = lab_delays()

        def shown_latencies():
            """Node name → its row's latency, for the lab's nodes that answer, group by group."""
            shown = {}
            for g in range(12):
                if not c.find(f"groupPanel{g}").get("found"):
                    break
                for row in open_group(c, g):
                    name = c.ok("prop", name=row, prop="name")["value"]
                    if delays.get(name) is not None:
                        shown[name] = wait_for(f"{name}'s latency", lambda: row_latency(c, row), 30)
            return shown

        def near(name, ms):
            return delays[name] <= ms <= 2 * delays[name] + 60

        latency_test()
        best = shown_latencies()
        # No read is below the lab's delay; a busy machine makes some slower, so a node read too
        # slow is tested again, as a person would, and its best read counts (up to three tests).
        for _ in range(2):
            if all(near(name, ms) for name, ms in best.items()):
                break
            latency_test()
            for name, ms in shown_latencies().items():
                check(ms >= delays[name], f"{name}: {ms} ms, below the lab's delay of {delays[name]} ms")
                best[name] = min(best.get(name, ms), ms)
        compared = []
        for name, ms in best.items():
            d = delays[name]
            check(near(name, ms), f"{name}: {ms} ms against the lab's delay of {d} ms")
            compared.append((name, d, ms))
        print("latencies (node, lab delay, shown):", compared, flush=True)
        check(len(compared) >= 3, f"latencies compared with the lab for at least three nodes: {compared}")
        c.shot("tested")
        c.click("sortButton")
        time.sleep(1)
        c.shot("sorted")
        # A node of another group than the selected one while connected: the home tab, connected
        # through it.
        open_tab(c, 0)
        connect_system_proxy(c)
        before = c.text("selectedNodeName")
        open_tab(c, 1)
        group = app_state(c, "selectedGroupIndex")
        others = [r for g in range(12) if g != group for r in c.names(f"nodeRow_{g}_")]
        if not others:
            other_group = next(g for g in range(12) if g != group and c.find(f"groupPanel{g}").get("found"))
            others = open_group(c, other_group)
        target = others[0]
        target_name = c.ok("prop", name=target, prop="name")["value"]
        c.click(target)
        wait_for("the home tab", lambda: abs(c.find("tabPage0").get("x", -1)) < 0.5, 20)
        wait_for("the chosen node on the home tab", lambda: target_name in c.text("selectedNodeName"), 30)
        check(target_name != before, "another node than before")
        wait_connected(c)
        check(our_proxy_is_set(c), "still through the system proxy")
        c.shot("switched")
        disconnect(c)
    finally:
        c.finish()


@journey
def buy_plan(world, language, dark):
    """The plans tab: a plan with a coupon, paid by QR code; the dev backend marks it paid and the
    home tab shows the new plan."""
    c = journey_first_start(world, "buy-plan", language, dark)
    try:
        open_tab(c, 2)
        c.wait_shown("plansPage")
        cards = c.names("planCard_")
        check(len(cards) >= 2, f"plan cards: {cards}")
        c.shot("plans")
        # Another plan than the current one, its first period, a coupon of the demo's.
        card = next(n for n in cards if not c.names("currentPlanBadge", within=n))
        plan_name = c.text(f"{card}/planName")
        radios = c.names("periodRadio_", within=card)
        check(radios, f"periods on {card}")
        c.click(f"{card}/{radios[0]}")
        c.type(f"{card}/couponFieldInput", "WELCOME10")
        c.shot("chosen")
        c.click(f"{card}/buyButton")
        # The buy checks may warn first (another plan than the current one): confirmed.
        def on_purchase_page():
            if c.routes()[-1:] == ["/buy"]:
                return True
            for name in c.names(""):
                if name.endswith("Confirm") and c.inside(name):
                    c.shot("warning")
                    c.ok("click", name=name)
            return False
        wait_for("the purchase page", on_purchase_page, 60, step=0.5)
        c.wait_shown("payButton", 60)
        c.shot("purchase")
        methods = c.names("paymentMethod_")
        check(methods, "payment methods")
        c.click(methods[-1])
        c.click("payButton")
        c.wait_shown("paymentQrCode", 30)
        c.shot("qr")
        checkouts = world.requests("/api/v1/user/order/checkout")
        check(checkouts, "a checkout sent")
        trade_no = checkouts[-1]["body"]["trade_no"]
        saves = world.requests("/api/v1/user/order/save")
        check(saves and saves[-1]["body"].get("coupon_code") == "WELCOME10", f"the coupon in the order: {saves[-1:]}")
        status, _ = world.backend_get(f"/pay?trade_no={trade_no}")
        check(status == 200, "the pay page answered")
        c.wait_route("/fullapp", 120)
        home_shows_the_plan(c, plan_name.strip())
        c.shot("paid")
    finally:
        c.finish()


def wait_for_optional(c, name, seconds):
    try:
        c.wait_shown(name, seconds)
        return True
    except JourneyFailed:
        return False


def wait_for_optional_check(check, seconds):
    try:
        return wait_for("", check, seconds, step=0.05)
    except JourneyFailed:
        return False


@journey
def expired_session(world, language, dark):
    """A 403 from the backend signs out to the start page with the red message; signing in again
    finds the kept e-mail and password filled in."""
    c = journey_first_start(world, "expired-session", language, dark)
    try:
        world.control("/_control/script", {"path": "/api/v1/user/info", "status": 403, "body": {}, "times": 1})
        # The profile tab's refresh asks for the user's information at once (the home tab's
        # refresh waits out its minute after the start's).
        open_tab(c, 3)
        wait_for("the profile's first load",
                 lambda: not c.ok("controller", name="ProfilePageController", prop="isLoading")["value"], 30)
        c.click("profileRefreshButton")
        c.wait_route("/", 60)
        wait_for("the red message", lambda: c.shown("messageText"), 20)
        c.shot("signed-out")
        c.click("splashSignInButton", 90)
        c.wait_route("/login")
        wait_for("the kept e-mail", lambda: c.text("loginEmailInput") == DEMO_USER[0], 10)
        check(c.text("loginPasswordInput") == DEMO_USER[1], "the kept password filled in")
        c.shot("kept")
        c.click("loginSubmit")
        c.wait_route("/fullapp", 60)
        home_shows_the_plan(c)
    finally:
        c.finish()


@journey
def tray_quit(world, language, dark):
    """Quit from the tray while connected: the core stops, the proxy is cleared, exit code 0."""
    c = journey_first_start(world, "tray-quit", language, dark)
    try:
        connect_system_proxy(c)
        menu = c.ok("tray")["menu"]
        c.shot("before-quit")
        check("exit" in menu or "Quit" in menu or "退出" in menu, f"a quit item: {menu}")
        code = c.quit_by_tray()
        check(code == 0, f"exit code {code}")
        check(not port_open(30027), "the core's controller stopped")
        wait_for("the user's own proxy setting back", lambda: users_setting_is_back(c), 10)
    finally:
        c.finish()


@journey
def start_page_tray(world, language, dark):
    """The tray on the start page, before any sign-in, with a real tray host: Hide and Show reach
    the window, and Quit ends the client with exit code 0."""
    c = Client(world, f"start-page-tray-{language}", language, dark)
    seed_registry(c)
    c.start()
    try:
        c.wait_shown("splashPage", 60)
        answer = c.ok("tray")
        check(answer.get("host"), "the tray icon shows in the tray host")
        menu = answer["menu"]
        check("{exit}" in menu and "{hide}" in menu, f"the base menu: {menu}")
        c.shot("start-page")
        check(c.ok("tray", key="hide").get("clicked"), "Hide clicked")
        wait_for("the window hidden", lambda: not c.cmd("state").get("visible"), 10)
        check(c.ok("tray", key="show").get("clicked"), "Show clicked")
        wait_for("the window shown", lambda: c.cmd("state").get("visible"), 10)
        code = c.quit_by_tray()
        check(code == 0, f"exit code {code}")
    finally:
        c.finish()


# What a sign-out leaves in the preference file: the values that belong to the computer.
KEPT_OVER_SIGN_OUT = {"USER_EMAIL", "USER_PASSWORD", "REG_COUNT", "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE",
                      "AGREE_IOS_VPN_PROFILE", "FIRST_TIME_OPEN_HOME", "FIRST_TIME_OPEN_NODES"}
# What the start page's own checks store (the upgrade check, the official site, the geo update).
STORED_BY_THE_START_PAGE = {"VERSION_REFRESH_TIME", "LATEST_OFFICIAL_WEBSITE", "IP_DB_UPDATE_TIME", "lang_code"}
SECOND_USER = ("second@kivo.test", "second-password")


def add_second_account(world):
    """A second demo account with a plan of its own (Pro), its own expiry and subscription token."""
    user = json.load(open(os.path.join(SOURCE, "devbackend", "demo-data.json")))["users"][0]
    user.update(email=SECOND_USER[0], password=SECOND_USER[1], token="demo-token-0002", auth_data="demo-auth-0002")
    user["info"].update(email=SECOND_USER[0], plan_id=2, expired_at=1924992000,
                        uuid="7d2e4f10-1b3c-4d5e-8f90-a1b2c3d4e5f6")
    sub = user["subscribe"]
    sub.update(plan_id=2, token="sub-demo-0002", expired_at=1924992000, email=SECOND_USER[0],
               subscribe_url=sub["subscribe_url"].replace("sub-demo-0001", "sub-demo-0002"))
    user["invite"] = {"codes": [], "stat": [0, 0, 0, 0, 0]}
    world.control("/_control/data", {"pointer": "/users/1", "value": user})


def replace_text(c, field, value):
    c.type(field, "")
    c.ok("key", key="End")
    for _ in range(len(c.text(field))):
        c.ok("key", key="Backspace")
    c.type(field, value)


def sign_in_as(c, user):
    """From the start page after a sign-out: the form holds the last account's e-mail and password;
    another account's are typed over them."""
    c.click("splashSignInButton", 90)
    c.wait_route("/login")
    for field, value in (("loginEmailInput", user[0]), ("loginPasswordInput", user[1])):
        if c.text(field) != value:
            replace_text(c, field, value)
    check(c.text("loginEmailInput") == user[0], f"the e-mail typed: {c.text('loginEmailInput')!r}")
    c.click("loginSubmit")
    c.wait_route("/fullapp", 60)


def connect_tun(c):
    pick_capture_mode(c, tun=True)
    c.click("connectButton")
    if wait_for_optional(c, "tunWarningConfirm", 10):
        c.click("tunWarningConfirm")
    wait_connected(c)
    wait_for("the core's TUN on", lambda: core_configs().get("tun", {}).get("enable") is True, 30)


def subscription_tokens(world):
    """The subscription token of every profile download, in order (None where none is seen)."""
    found = []
    for call in world.requests("/api/v1/custom/getSubscribeContent"):
        tokens = re.findall(r"sub-demo-\d+", json.dumps(call))
        found.append(tokens[0] if len(set(tokens)) == 1 else (tokens or None))
    return found


@journey
def sign_out_while_connected(world, language, dark):
    """The profile tab's logout while connected, through the system proxy and then through TUN: the
    client ends on the start page with the user's own proxy setting back, TUN off and nothing of the
    old account stored, also when the disconnect's own home refresh is answered late; the next
    account signed in sees only its own plan and downloads its profile with its own token."""
    add_second_account(world)
    c = journey_first_start(world, "sign-out-connected", language, dark)
    try:
        rounds = ((False, DEMO_USER, SECOND_USER, "Pro", "2031"), (True, SECOND_USER, DEMO_USER, "Basic", "2030"))
        for tun, _, then, plan, year in rounds:
            label = "tun" if tun else "system-proxy"
            if tun:
                connect_tun(c)
            else:
                connect_system_proxy(c)
            c.shot(f"connected-{label}")
            open_tab(c, 3)
            wait_for("the profile's load",
                     lambda: not c.ok("controller", name="ProfilePageController", prop="isLoading")["value"], 30)
            # The sign-out's disconnect ends with a home refresh; its answer comes after the clear.
            world.control("/_control/script", {"path": "/api/v1/user/getSubscribe", "delayMs": 1500, "times": 1})
            c.click("profileLogoutButton")
            c.wait_route("/", 90)
            wait_for("the user's own proxy setting back", lambda: users_setting_is_back(c), 30)
            check(core_configs().get("tun", {}).get("enable") is not True, "TUN off after the sign-out")
            time.sleep(3)  # the late answer
            stored = set(json.load(open(os.path.join(c.data, "preferences.json"))))
            left = stored - KEPT_OVER_SIGN_OUT - STORED_BY_THE_START_PAGE
            check(not left, f"nothing of the old account stored: {sorted(left)}")
            check(users_setting_is_back(c), "the user's own proxy setting still in place")
            c.shot(f"signed-out-{label}")
            downloads = len(subscription_tokens(world))
            sign_in_as(c, then)
            home_shows_the_plan(c, plan)
            wait_for(f"the expiry in {year}", lambda: year in c.text("expiryText"), 30)
            own = "sub-demo-0002" if then == SECOND_USER else "sub-demo-0001"
            wait_for("the profile downloaded", lambda: len(subscription_tokens(world)) > downloads, 60)
            tokens = subscription_tokens(world)[downloads:]
            check(tokens and all(t == own for t in tokens), f"only the account's own token used: {tokens}")
            c.shot(f"next-account-{label}")
    finally:
        c.finish()


# What a sign-in stores and a connect or a restart leaves as it is (protected ones in their sealed
# text, which stays byte for byte while the value does not change).
SIGN_IN_VALUES = ("token", "auth_data", "USER_EMAIL", "USER_PASSWORD", "AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE")


def stored_values(c, keys):
    """The named values of the preference file that it holds."""
    stored = json.load(open(os.path.join(c.data, "preferences.json")))
    return {k: stored[k] for k in keys if k in stored}


def check_stored(c, expected, when):
    now = stored_values(c, tuple(expected))
    lost = sorted(k for k in expected if now.get(k, None) != expected[k])
    check(not lost, f"stored values lost or changed {when}: {lost}")


def preferences_intact(c):
    """The preference file reads as JSON, or a corrupt one was kept aside whole (and said so)."""
    path = os.path.join(c.data, "preferences.json")
    aside = [f for f in os.listdir(c.data) if f.startswith("preferences.json.corrupt-")]
    if aside:
        return "aside"
    json.load(open(path))
    return "intact"


@journey
def second_start(world, language, dark):
    """A second start while the first is connected: the start-up's port release ends the running
    instance (it holds the core's ports), the second takes over signed in, the user's own proxy
    setting is put back and nothing stored is lost."""
    c = journey_first_start(world, "second-start", language, dark, own=COMPANY_PROXY)
    second = Client(world, "second-start-" + language, language, dark, data=c.data, registry=c.registry)
    second.starts = c.starts
    second.own_setting = c.own_setting
    try:
        connect_system_proxy(c)
        signed_in = stored_values(c, SIGN_IN_VALUES)
        check(set(SIGN_IN_VALUES) <= set(signed_in), f"the sign-in stored: {sorted(signed_in)}")
        c.shot("connected")
        second.start()
        wait_for("the first instance to end", lambda: c.proc.poll() is not None, 30)
        second.wait_route("/fullapp", 60)
        home_shows_the_plan(second)
        wait_disconnected(second)
        wait_for("the user's own proxy setting back", lambda: users_setting_is_back(second), 30)
        check(preferences_intact(second) == "intact", "the preference file intact")
        check_stored(second, signed_in, "after the take-over")
        second.shot("taken-over")
    finally:
        second.finish()
        c.finish()


@journey
def killed(world, language, dark):
    """kill -9 in the middle of a connect and in the middle of the preference writes of a sign-in:
    at the next start the preference file is intact (or kept aside whole) and a proxy that is
    still ours is cleared."""
    c = journey_first_start(world, "killed", language, dark, own=COMPANY_PROXY)
    try:
        pick_capture_mode(c, tun=False)
        wait_for("the capture mode stored", lambda: stored_values(c, ("TUN_MODE",)) == {"TUN_MODE": False}, 10)
        signed_in = stored_values(c, SIGN_IN_VALUES + ("TUN_MODE",))
        check(set(SIGN_IN_VALUES) <= set(signed_in), f"the sign-in stored: {sorted(signed_in)}")
        c.click("connectButton")
        wait_for("our proxy in the registry", lambda: our_proxy_is_set(c), 60)
        c.kill()
        check(our_proxy_is_set(c), "the killed client left its proxy behind")
        check_stored(c, signed_in, "after the kill in the connect")
        c.start()
        c.wait_route("/fullapp", 90)
        home_shows_the_plan(c)
        wait_for("the proxy left behind cleared", lambda: users_setting_is_back(c), 30)
        check(not app_state(c, "connected"), "not connected after the restart")
        check(preferences_intact(c) == "intact", "the preference file intact")
        check_stored(c, signed_in, "after the restart")
        c.shot("restarted")
        c.stop()
        # Sign-outs and sign-ins write many keys at once; a kill lands somewhere among them. What the
        # sign-out keeps is there after every kill, as it was, and the sign-in is there whole or not
        # at all.
        kept = stored_values(c, tuple(KEPT_OVER_SIGN_OUT))
        check({"USER_EMAIL", "USER_PASSWORD"} <= set(kept), f"the values a sign-out keeps: {sorted(kept)}")
        for delay in (0.05, 0.2, 0.5, 1.0, 2.0):
            c.start()
            c.wait_route("/fullapp", 90)
            open_tab(c, 3)
            c.click("profileLogoutButton")
            time.sleep(delay)
            c.kill()
            state = preferences_intact(c)
            check(state == "intact", f"the preference file after a kill at {delay} s: {state}")
            check_stored(c, kept, f"after a kill at {delay} s")
            held = stored_values(c, ("token", "auth_data"))
            check(len(held) in (0, 2), f"the sign-in whole or gone after a kill at {delay} s: {sorted(held)}")
            # Signed in still or signed out: either is whole; the loop goes on signed in.
            c.start()
            wait_for("the start page or the tab frame", lambda: c.routes()[-1:] == ["/fullapp"] or
                     c.inside("splashSignInButton") or c.shown("termsAccept"), 90)
            if c.routes()[-1:] != ["/fullapp"]:
                sign_in(c, first_start=False)
            c.stop()
    finally:
        c.finish()


def run(world, names):
    results = []
    for name in names:
        for language, dark in (("en", False), ("zh", True)):
            label = f"{name} ({language}, {'dark' if dark else 'light'})"
            started = time.monotonic()
            try:
                JOURNEYS[name](world, language, dark)
                results.append((label, None))
                print(f"PASS {label} in {time.monotonic() - started:.0f} s", flush=True)
            except Exception as e:  # every journey runs, the failures are listed at the end
                results.append((label, e))
                print(f"FAIL {label}: {e}", flush=True)
                traceback.print_exc()
    failed = [r for r in results if r[1]]
    print(f"{len(results) - len(failed)} passed, {len(failed)} failed")
    return not failed


def main():
    names = sys.argv[1:] or list(JOURNEYS)
    unknown = [n for n in names if n not in JOURNEYS]
    if unknown:
        print("unknown journeys:", " ".join(unknown), "; known:", " ".join(JOURNEYS))
        return 2
    world = World()
    try:
        return 0 if run(world, names) else 1
    finally:
        world.close()


if __name__ == "__main__":
    sys.exit(main())
