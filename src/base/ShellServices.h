#pragma once

#include <QColor>
#include <QString>

namespace kivo {

// What the lower layers ask of the shell: show a floating message, translate a key, report an error
// that escaped its flow. The shell fills these interfaces at start; tests install recording ones.
// Until one is installed a message is dropped, a key stands for itself and a report is only logged.

// The two status colours: of messages, and of the cards, badges and texts that share their meaning.
// QML reads them as AppTheme.green and AppTheme.red.
inline constexpr QRgb kMessageGreen = 0xFF4CAF50; // success
inline constexpr QRgb kMessageRed = 0xFFF44336;   // refusals and errors

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Never fails towards the caller.
    virtual void showMessage(const QString& text, const QColor& color) = 0;
};

class Translator {
public:
    virtual ~Translator() = default;
    virtual QString translate(const QString& key) const = 0;
};

class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void captureError(const QString& message, const QString& where) = 0;
};

// Each slot holds one implementation, not owned; null empties it. An implementation that goes away
// empties its slot with uninstall*, which leaves a newer one in place.
void installMessageSink(MessageSink* sink);
void installTranslator(const Translator* translator);
void installErrorSink(ErrorSink* sink);
void uninstallMessageSink(const MessageSink* sink);
void uninstallTranslator(const Translator* translator);
void uninstallErrorSink(const ErrorSink* sink);

// Shows one floating message in the window; returns at once.
void showMessage(const QString& text, QColor color);
inline void showSuccess(const QString& text) {
    showMessage(text, QColor::fromRgba(kMessageGreen));
}
inline void showError(const QString& text) {
    showMessage(text, QColor::fromRgba(kMessageRed));
}

// The text of a translation key in the current language.
QString translate(const QString& key);

// Hands an error that escaped its flow to the error reporter.
void reportError(const QString& message, const QString& where);

} // namespace kivo
