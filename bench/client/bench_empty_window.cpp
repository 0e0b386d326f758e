// The start-up benchmarks' yardstick: an empty Qt Quick window of 400×800 from a QML Window, started
// as the client is and drawn the same way (the client's own choice of renderer: software without a
// GPU, whatever QSG_RHI_BACKEND or QT_QUICK_BACKEND names otherwise), printing "frame window <ms
// since exec>" on its first frame (the client's frame marks use the same clock).
// KIVO_BENCH_FRAMES=window quits after that frame; any other value keeps it open (the memory
// benchmark reads its peak then).
#include "shell/FrameMarks.h"
#include "shell/GraphicsBackend.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

int main(int argc, char** argv) {
    kivo::msSinceExec();
    kivo::selectGraphicsBackend();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    const bool quit = qgetenv("KIVO_BENCH_FRAMES") == "window";
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [quit](QObject* object) {
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (!window) return;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [quit] {
                static bool first = true;
                if (!first) return;
                first = false;
                std::printf("frame window %.1f\n", kivo::msSinceExec());
                std::fflush(stdout);
                if (quit) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            },
            Qt::DirectConnection);
    });
    engine.loadData("import QtQuick\nWindow { width: 400; height: 800; visible: true; color: \"white\" }\n");
    return app.exec();
}
