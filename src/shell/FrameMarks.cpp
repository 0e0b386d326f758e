/*
 * Prints benchmark frame marks during start-up when an environment variable asks for them. A
 * FrameMarks object, owned by the start-up, watches the first root window it is given and arms
 * each mark when its route becomes current. On each swapped frame it prints the window mark once,
 * plus every armed mark whose arm time the frame does not precede.
 */
#include "shell/FrameMarks.h"

#include "shell/Router.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

namespace kivo {
namespace {

struct Mark {
    const char* route;
    const char* name;
    double armedAt = -1; // msSinceExec() when the route became current; -1: not yet
    bool done = false;
};

class FrameMarks : public QObject {
public:
    FrameMarks(AppStartup& startup, QByteArray quitAfter)
        : QObject(&startup), startup_(startup), quitAfter_(std::move(quitAfter)) {
        // The root window may draw before the start-up reports it ready: it is watched from its
        // creation on.
        if (auto* engine = qobject_cast<QQmlApplicationEngine*>(startup.engine()))
            connect(engine, &QQmlApplicationEngine::objectCreated, this,
                    [this](QObject* object) { watchWindow(qobject_cast<QQuickWindow*>(object)); });
        connect(&startup, &AppStartup::windowReady, this, [this] { watchWindow(startup_.window()); });
        connect(&startup.services().router, &Router::currentChanged, this, &FrameMarks::routeChanged);
    }

private:
    // Only the first window is watched, whether it arrives through objectCreated or windowReady;
    // the route check here arms a route that was already current before the window appeared.
    void watchWindow(QQuickWindow* window) {
        if (!window || watched_) return;
        watched_ = window;
        routeChanged();
        // Swapped on the render thread: the time is taken there, the mark decided here.
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                const double at = msSinceExec();
                // frame() touches the marks, so it runs on this object's thread while the time is
                // taken at the swap.
                QMetaObject::invokeMethod(this, [this, at] { frame(at); }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        // This requests a frame, so a swap and the window mark come even if nothing else redraws.
        window->update();
    }
    void routeChanged() {
        const QString current = startup_.services().router.current();
        for (Mark& m : marks_)
            if (current == QLatin1String(m.route) && m.armedAt < 0) m.armedAt = msSinceExec();
    }
    void frame(double at) {
        if (!windowSeen_) {
            windowSeen_ = true;
            print("window", at);
        }
        for (Mark& m : marks_) {
            // A frame swapped before its route became current does not count: armed at 120.0, a
            // swap at 118.4 is skipped and one at 135.2 prints "frame splash 135.2".
            if (m.done || m.armedAt < 0 || at < m.armedAt) continue;
            m.done = true;
            print(m.name, at);
            // The exit goes through the event loop instead of happening inside the frame handler.
            if (quitAfter_ == m.name) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
    }
    static void print(const char* name, double at) {
        std::printf("frame %s %.1f\n", name, at);
        std::fflush(stdout);
    }

    AppStartup& startup_;
    QByteArray quitAfter_;
    QPointer<QQuickWindow> watched_;
    bool windowSeen_ = false;
    Mark marks_[2] = {{"/", "splash"}, {"/fullapp", "home"}};
};

} // namespace

void installFrameMarks(AppStartup& startup) {
    if (!qEnvironmentVariableIsSet("KIVO_BENCH_FRAMES")) return;
    // The object is parented to the start-up, which owns it.
    new FrameMarks(startup, qgetenv("KIVO_BENCH_FRAMES"));
}

} // namespace kivo
