#include "shell/BrightnessFollower.h"

#include "platform/Appearance.h"
#include "shell/AppNotifier.h"
#include "shell/QmlEngine.h"

#include <QQmlEngine>

#include <QQuickWindow>

namespace kivo {

BrightnessFollower::BrightnessFollower(QQuickItem* parent)
    : QQuickItem(parent) {
    readPlatform();
    connect(&Appearance::get(), &Appearance::changed, this, [this] {
        readPlatform();
        if (following_ && notifier_) notifier_->followPlatformBrightness(platformDark_);
    });
}

void BrightnessFollower::classBegin() {
    QQuickItem::classBegin();
    notifier_ = exposedToQml<AppNotifier>(qmlEngine(this));
    // A hidden start draws no frame until the window is first shown; the app follows from then on.
    if (notifier_)
        connect(notifier_, &AppNotifier::windowKeptHidden, this, &BrightnessFollower::startFollowing);
}

void BrightnessFollower::readPlatform() {
    const bool dark = Appearance::get().dark();
    if (dark == platformDark_) return;
    platformDark_ = dark;
    emit platformDarkChanged();
}

void BrightnessFollower::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange || following_) return;
    disconnect(frame_);
    if (!data.window) return;
    // frameSwapped comes from the render thread; the follow runs on ours, once.
    frame_ = connect(data.window, &QQuickWindow::frameSwapped, this, &BrightnessFollower::startFollowing,
                     Qt::QueuedConnection);
    data.window->update();
}

void BrightnessFollower::startFollowing() {
    if (following_) return;
    disconnect(frame_);
    following_ = true;
    emit followingChanged();
    readPlatform();
    if (notifier_) notifier_->followPlatformBrightness(platformDark_);
}

} // namespace kivo
