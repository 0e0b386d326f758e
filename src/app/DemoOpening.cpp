/*
 * Opens one named demo page in the running client and reports which pages stand on screen. The
 * page table maps each name to the route that holds it, a tab index and whether it needs a stored
 * sign-in. attach writes or clears the stored sign-in before start-up runs. On the first
 * windowReady it starts a 100 ms poll of the shown pages and the coroutine that navigates to the
 * page. open sets opened_ when it is done, and only then may the poll save the window picture. The
 * poll and the coroutine share begun_, opened_, saved_ and shown_.
 */
#include "app/DemoOpening.h"

#include "base/Clock.h"
#include "base/Spawn.h"
#include "data/PreferenceKeys.h"
#include "data/PreferenceStore.h"
#include "shell/MainFrameController.h"
#include "shell/Router.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace kivo {

const QList<DemoPage>& demoPages() {
    // Built once on first call. Entries whose route is "/fullapp" are tabs of the frame, selected
    // by tab 0..3, so their route is never pushed; every other entry carries tab -1.
    static const QList<DemoPage> pages = {
        {QStringLiteral("/"), QStringLiteral("/"), -1, false, QStringLiteral("splashPage")},
        {QStringLiteral("/login"), QStringLiteral("/login"), -1, false, QStringLiteral("loginPage")},
        {QStringLiteral("/register"), QStringLiteral("/register"), -1, false, QStringLiteral("registerPage")},
        {QStringLiteral("/forgotpassword"), QStringLiteral("/forgotpassword"), -1, false,
         QStringLiteral("forgotPage")},
        {QStringLiteral("/home"), QStringLiteral("/fullapp"), 0, true, QStringLiteral("homePage")},
        {QStringLiteral("/nodes"), QStringLiteral("/fullapp"), 1, true, QStringLiteral("nodesPage")},
        {QStringLiteral("/plans"), QStringLiteral("/fullapp"), 2, true, QStringLiteral("plansPage")},
        {QStringLiteral("/profile"), QStringLiteral("/fullapp"), 3, true, QStringLiteral("profilePage")},
        {QStringLiteral("/notification"), QStringLiteral("/notification"), -1, true,
         QStringLiteral("noticesPage")},
    };
    return pages;
}

// Linear search by exact, case-sensitive name. It returns a copy of the entry, or nullopt for an
// unknown name such as "/Home".
std::optional<DemoPage> demoPage(const QString& name) {
    for (const DemoPage& page : demoPages())
        if (page.name == name) return page;
    return std::nullopt;
}

namespace {

// An item counts as on screen only if it and every ancestor is visible with opacity above 0, it
// has a window and a positive size, and its centre maps inside the window. For example, in a
// 400-wide window a neighbouring tab laid out at x 400..800 has its centre at 600 and is rejected.
bool standsOnScreen(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0.0) return false;
    const QQuickWindow* window = item->window();
    if (!window || item->width() <= 0 || item->height() <= 0) return false;
    // A tab beside the current one is laid out, and visible, outside the window.
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return QRectF(0, 0, window->width(), window->height()).contains(middle);
}

// Depth-first, pre-order walk, so names come out in tree order and a parent page is listed before
// any page nested in it. Duplicate names are kept.
void collectPages(QQuickItem* item, QStringList& out) {
    if (item->objectName().endsWith(QLatin1String("Page")) && standsOnScreen(item)) out << item->objectName();
    for (QQuickItem* child : item->childItems())
        collectPages(child, out);
}

// Flushes at once, so a process reading stdout through a pipe sees each line as it is printed
// rather than when the buffer fills.
void say(const QString& line) {
    std::printf("demo: %s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

// A null root yields an empty list.
QStringList shownPages(QQuickItem* root) {
    QStringList out;
    if (root) collectPages(root, out);
    return out;
}

DemoOpening::DemoOpening(StartupAreas& client, DemoPage page, QString picturePath)
    : client_(client)
    , page_(std::move(page))
    , picturePath_(std::move(picturePath)) {}

// The wrapped client attaches first, then the demo steps are added to the same start-up.
void DemoOpening::attach(AppStartup& startup) {
    client_.attach(startup);
    // Before the start-up runs: the store's first load is then this one, and the writes land in
    // memory as it ends, long before the splash's checks (backend calls) reach its auto sign-in.
    if (page_.name != QLatin1String("/")) spawn(storeSignIn(), QStringLiteral("demo sign-in"));
    // Uses startup as the context, so the handler goes away with it. begun_ keeps a repeated
    // windowReady from starting a second poll and a second opening.
    QObject::connect(&startup, &AppStartup::windowReady, &startup, [this, &startup] {
        if (begun_) return;
        begun_ = true;
        followShownPages(startup);
        spawn(open(startup), QStringLiteral("demo opening"));
    });
}

// Awaits the preference store, then marks the terms accepted. A signed-in page gets a token and
// auth data from the environment variables or their built-in defaults. A signed-out page has both
// removed, so the splash finds no stored sign-in.
QCoro::Task<> DemoOpening::storeSignIn() {
    PreferenceStore* store = co_await getPreferenceStore();
    store->write(pref::AGREE_PRIVACY_POLICY_AND_TERMS_OF_USE, true);
    if (page_.signedIn) {
        store->write(pref::token, qEnvironmentVariable("KIVO_DEMO_TOKEN", QStringLiteral("demo-token-0001")));
        store->write(pref::auth_data,
                     qEnvironmentVariable("KIVO_DEMO_AUTH", QStringLiteral("demo-auth-0001")));
    } else {
        store->remove(pref::token);
        store->remove(pref::auth_data);
    }
}

QCoro::Task<> DemoOpening::open(AppStartup& startup) {
    using std::chrono::milliseconds;
    // QPointer becomes null if the router is destroyed during the waits, which ends the loops
    // instead of touching a destroyed object.
    QPointer<Router> router = &startup.services().router;
    if (page_.signedIn) {
        // The splash's checks end in its auto sign-in, which replaces every route by the tab frame.
        while (router && router->current() != QLatin1String("/fullapp"))
            co_await Clock::sleepFor(milliseconds(100));
        // The frame's controller starts with its page; a tab switch before that start is refused.
        const AppParts* parts = startup.parts();
        // Retries every 100 ms: it asks for the tab switch, then re-reads the frame, since the
        // frame may change while the switch is awaited, and stops once the wanted tab is shown.
        // For tab -1 it stops as soon as a frame exists; for tab 0 it asks for no switch and waits
        // for tabIndex 0.
        while (parts) {
            MainFrameController* frame = parts->frame.frame();
            if (frame && page_.tab > 0) co_await frame->switchTab(page_.tab);
            frame = parts->frame.frame();
            if (frame && (page_.tab < 0 || frame->tabIndex() == page_.tab)) break;
            co_await Clock::sleepFor(milliseconds(100));
        }
        // Only a signed-in page with its own route, here "/notification", is pushed over the
        // frame; tab pages stay on "/fullapp".
        if (router && page_.route != QLatin1String("/fullapp")) router->push(page_.route);
    } else if (router && page_.route != QLatin1String("/")) {
        // As the splash's buttons open them, over the splash.
        router->push(page_.route);
    }
    // opened_ is set before the snapshot, so the poll may save the picture from its next tick on.
    // shown_ is overwritten here, so the poll logs only later changes.
    opened_ = true;
    shown_ = shownPages(startup.window() ? startup.window()->contentItem() : nullptr);
    say(QStringLiteral("opened %1; shown: %2").arg(page_.name, shown_.join(QLatin1Char(' '))));
}

void DemoOpening::followShownPages(AppStartup& startup) {
    // Parented to startup, so the timer lives as long as the start-up object; nothing stops it.
    auto* look = new QTimer(&startup);
    look->setInterval(100);
    QObject::connect(look, &QTimer::timeout, &startup, [this, &startup] {
        QQuickWindow* window = startup.window();
        if (!window) return;
        const QStringList now = shownPages(window->contentItem());
        if (now != shown_) {
            shown_ = now;
            say(QStringLiteral("shown: %1").arg(now.join(QLatin1Char(' '))));
        }
        // The picture is taken at most once, after the opening ends, and only when the wanted page
        // is the only page on screen, not while another page still shows beside it. saved_ is set
        // before saving, so a failed save is not tried again.
        if (opened_ && !saved_ && !picturePath_.isEmpty() && now == QStringList{page_.objectName}) {
            saved_ = true;
            if (window->grabWindow().save(picturePath_))
                say(QStringLiteral("saved %1").arg(picturePath_));
            else
                say(QStringLiteral("could not save %1").arg(picturePath_));
        }
    });
    look->start();
}

} // namespace kivo
