#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <chrono>

class QQmlEngine;
class QJSEngine;

namespace kivo {

inline constexpr QRgb kMessageGreen = 0xFF4CAF50; // success
inline constexpr QRgb kMessageRed = 0xFFF44336;   // refusals and errors
inline constexpr QRgb kMessageTextColor = 0xFFFFFFFF;

// The one floating message of the window. A new message replaces the one on screen at once and is
// shown for its own 2 s. The bar itself is MessageHost.qml, which registers here; without a host
// nothing is shown.
class MessageCenter : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Messages)
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(bool showing READ showing NOTIFY changed)
    // Counts the messages shown, so the bar can restart its entry animation for a replacement.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    Q_PROPERTY(QColor successColor READ successColor CONSTANT)
    Q_PROPERTY(QColor errorColor READ errorColor CONSTANT)
    Q_PROPERTY(QColor textColor READ textColor CONSTANT)
public:
    static constexpr std::chrono::milliseconds kShowFor{2000};

    static MessageCenter& instance();
    static MessageCenter* create(QQmlEngine*, QJSEngine*);

    QString text() const { return text_; }
    QColor color() const { return color_; }
    bool showing() const { return showing_; }
    int serial() const { return serial_; }
    QColor successColor() const { return QColor::fromRgba(kMessageGreen); }
    QColor errorColor() const { return QColor::fromRgba(kMessageRed); }
    QColor textColor() const { return QColor::fromRgba(kMessageTextColor); }

    // Never fails towards the caller: every problem (no host, no window) is dropped silently.
    Q_INVOKABLE void show(const QString& text, const QColor& color);
    Q_INVOKABLE void hide();
    Q_INVOKABLE void attachHost(QQuickItem* host);
    bool hasHost() const { return !host_.isNull(); }

signals:
    void changed();

private:
    // Private, so QML takes the one instance from create() instead of constructing its own.
    MessageCenter() = default;
    void showNow(const QString& text, const QColor& color);

    QPointer<QQuickItem> host_;
    QPointer<QTimer> hideTimer_;
    QString text_;
    QColor color_ = QColor::fromRgba(kMessageGreen);
    bool showing_ = false;
    int serial_ = 0;
};

// Shows one floating message in the window; returns at once.
void showMessage(const QString& text, QColor color);
inline void showSuccess(const QString& text) {
    showMessage(text, QColor::fromRgba(kMessageGreen));
}
inline void showError(const QString& text) {
    showMessage(text, QColor::fromRgba(kMessageRed));
}

} // namespace kivo
