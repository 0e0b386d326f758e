#pragma once

#include <QPointer>
#include <QQuickItem>

namespace kivo {

class AppNotifier;

// The root's link to the platform's appearance. On start it reads the platform brightness; after
// the first frame of its window (or, when the start keeps the window hidden, at once), and on every
// change of the appearance from then on, the app follows it (AppNotifier.followPlatformBrightness:
// dark theme, AppController.darkTheme, theme_mode saved). So theme_mode decides only the first
// frames. It follows through the AppNotifier its QML engine was given.
class BrightnessFollower : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool platformDark READ platformDark NOTIFY platformDarkChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
public:
    explicit BrightnessFollower(QQuickItem* parent = nullptr);

    bool platformDark() const { return platformDark_; }
    bool following() const { return following_; }

signals:
    void platformDarkChanged();
    void followingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void classBegin() override;

private:
    void readPlatform();
    void startFollowing();

    bool platformDark_ = false;
    bool following_ = false;
    QMetaObject::Connection frame_;
    QPointer<AppNotifier> notifier_;
};

} // namespace kivo
