#pragma once

#include "base/ShellServices.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTimer>
#include <chrono>


namespace kivo {

inline constexpr QRgb kMessageTextColor = 0xFFFFFFFF;

// The one floating message of the window. A new message replaces the one on screen at once and is
// shown for its own 2 s. The bar itself is MessageHost.qml, which registers here; without a host
// nothing is shown. It is the shell's MessageSink: showMessage() of every layer ends here.
class Messages : public QObject, public MessageSink {
    Q_OBJECT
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

    using QObject::QObject;
    ~Messages() override;

    QString text() const { return text_; }
    QColor color() const { return color_; }
    bool showing() const { return showing_; }
    int serial() const { return serial_; }
    QColor successColor() const { return QColor::fromRgba(kMessageGreen); }
    QColor errorColor() const { return QColor::fromRgba(kMessageRed); }
    QColor textColor() const { return QColor::fromRgba(kMessageTextColor); }

    // Never fails towards the caller: every problem (no host, no window) is dropped silently.
    Q_INVOKABLE void show(const QString& text, const QColor& color);
    void showMessage(const QString& text, const QColor& color) override { show(text, color); }
    Q_INVOKABLE void hide();
    Q_INVOKABLE void attachHost(QQuickItem* host);
    bool hasHost() const { return !host_.isNull(); }

signals:
    void changed();

private:
    void showNow(const QString& text, const QColor& color);

    QPointer<QQuickItem> host_;
    QPointer<QTimer> hideTimer_;
    QString text_;
    QColor color_ = QColor::fromRgba(kMessageGreen);
    bool showing_ = false;
    int serial_ = 0;
};

} // namespace kivo
