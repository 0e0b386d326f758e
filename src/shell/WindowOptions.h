#pragma once

#include <QColor>
#include <QSize>

#include <optional>

class QQuickWindow;

namespace kivo {

struct WindowOptions {
    QSize size;
    QSize minimumSize{400, 680};
    QSize maximumSize;
    QColor background{0, 0, 0, 0};
    bool centred = true;
    bool skipTaskbar = true;
};

// 800, or the primary display's height minus 30 on a display lower than that; unchanged when the
// height is unknown.
qreal windowHeightFor(std::optional<int> primaryDisplayHeight, qreal current = 800);
WindowOptions buildWindowOptions(qreal windowHeight);
// Applies the options in the window facility's order: leave full-screen/maximised/minimised, size,
// centre, minimum and maximum size, background, taskbar.
void applyWindowOptionsTo(QQuickWindow* window, const WindowOptions& options);

} // namespace kivo
