#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

class QWindow;

namespace kivo {

// A page's registration with the window and the tray, for as long as it exists (the tab frame and
// the splash page each hold one): the tray's base items reach the tray's handler, and the window's
// focus and the application's state changes come out as signals.
//
//   WindowTrayListener { onWindowFocused: controller.onWindowFocus() }
class WindowTrayListener : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // Whether the tray's base items are handled here (true).
    Q_PROPERTY(bool handlesBasicItems MEMBER handlesBasicItems_ NOTIFY handlesBasicItemsChanged)
    Q_PROPERTY(bool registered READ registered NOTIFY registeredChanged)
public:
    explicit WindowTrayListener(QObject* parent = nullptr);
    ~WindowTrayListener() override;

    void classBegin() override {}
    void componentComplete() override { start(); }

    // Registers with the tray (again, if it was already).
    void start();
    void stop();
    bool registered() const { return registered_; }

signals:
    void windowFocused();
    void appStateChanged(int state);
    void handlesBasicItemsChanged();
    void registeredChanged();

private:
    bool handlesBasicItems_ = true;
    bool registered_ = false;
    QMetaObject::Connection focus_, state_;
};

} // namespace kivo
