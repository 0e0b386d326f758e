/*
 * Derives the window height from the primary display, turns a height into window options, and
 * applies those options to a Qt Quick window in a fixed order.
 */
#include "shell/WindowOptions.h"

#include "platform/WindowControl.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>

namespace kivo {

qreal windowHeightFor(std::optional<int> primaryDisplayHeight, qreal current) {
    if (!primaryDisplayHeight) return current;
    const qreal h = *primaryDisplayHeight;
    if (!std::isfinite(h)) return current;
    // A display lower than the current height gives that height less 30: 700 against 800 gives
    // 670, while 1080 leaves 800 unchanged.
    return h < current ? h - 30 : current;
}

WindowOptions buildWindowOptions(qreal windowHeight) {
    WindowOptions o;
    // Rounded to whole pixels, so 669.6 becomes 670; the width is 400, and up to 420 is allowed.
    const int h = static_cast<int>(std::lround(windowHeight));
    o.size = QSize(400, h);
    o.maximumSize = QSize(420, h);
    return o;
}

void applyWindowOptionsTo(QQuickWindow* window, const WindowOptions& options) {
    window->setFlag(Qt::FramelessWindowHint, false);
    window->setWindowStates(Qt::WindowNoState);
    window->resize(options.size);
    if (options.centred) {
        // Centres on the window's own screen, else on the primary one; with neither, the window
        // keeps its position.
        if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->setPosition(area.center() - QPoint(options.size.width() / 2, options.size.height() / 2));
        }
    }
    window->setMinimumSize(options.minimumSize);
    window->setMaximumSize(options.maximumSize);
    window->setColor(options.background);
    WindowControl::get().setSkipTaskbar(window, options.skipTaskbar);
}

} // namespace kivo
