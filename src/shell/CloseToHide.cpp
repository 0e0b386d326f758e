/*
 * Swallows window close events while enabled and hides the watched window instead; other events
 * reach QObject's default filter.
 */
#include "shell/CloseToHide.h"

#include <QEvent>
#include <QWindow>

namespace kivo {

bool CloseToHide::eventFilter(QObject* watched, QEvent* event) {
    if (enabled && event->type() == QEvent::Close) {
        event->ignore();
        if (auto* w = qobject_cast<QWindow*>(watched)) w->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kivo
