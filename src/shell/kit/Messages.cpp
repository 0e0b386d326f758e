#include "shell/kit/Messages.h"

#include "base/Clock.h"

#include <QQuickWindow>

namespace kivo {

Messages::~Messages() {
    uninstallMessageSink(this);
}

void Messages::attachHost(QQuickItem* host) {
    host_ = host;
}

void Messages::show(const QString& text, const QColor& color) {
    try {
        showNow(text, color);
    } catch (...) {
        // A message is a courtesy; its failure never reaches the caller.
    }
}

void Messages::showNow(const QString& text, const QColor& color) {
    if (!host_) return;
    if (QQuickWindow* window = host_->window()) {
        // An open text field gives up its focus, so its caret does not blink under the message.
        if (QQuickItem* focused = window->activeFocusItem(); focused && focused != window->contentItem()) {
            focused->setFocus(false);
            if (window->activeFocusItem() == focused) window->contentItem()->forceActiveFocus();
        }
    }
    if (hideTimer_) delete hideTimer_.data();
    text_ = text;
    color_ = color.isValid() ? color : QColor::fromRgba(kMessageGreen);
    showing_ = true;
    ++serial_;
    emit changed();
    hideTimer_ = Clock::singleShot(kShowFor, this, [this] {
        hideTimer_.clear(); // the timer deletes itself
        hide();
    });
}

void Messages::hide() {
    if (hideTimer_) delete hideTimer_.data();
    if (!showing_) return;
    showing_ = false;
    emit changed();
}

} // namespace kivo
