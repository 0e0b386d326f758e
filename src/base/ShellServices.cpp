/*
 * Holds the three process-wide service pointers that the shell installs and forwards calls to
 * them. While a slot is empty, a message is dropped, a key is returned unchanged and a report goes
 * nowhere.
 */
#include "base/ShellServices.h"

namespace kivo {
namespace {
MessageSink* g_messages = nullptr;
const Translator* g_translator = nullptr;
ErrorSink* g_errors = nullptr;
} // namespace

void installMessageSink(MessageSink* sink) {
    g_messages = sink;
}
void installTranslator(const Translator* translator) {
    g_translator = translator;
}
void installErrorSink(ErrorSink* sink) {
    g_errors = sink;
}

void uninstallMessageSink(const MessageSink* sink) {
    // The slot is compared before it is cleared, so an old implementation going away after a newer
    // one was installed leaves the newer one in place.
    if (g_messages == sink) g_messages = nullptr;
}
void uninstallTranslator(const Translator* translator) {
    if (g_translator == translator) g_translator = nullptr;
}
void uninstallErrorSink(const ErrorSink* sink) {
    if (g_errors == sink) g_errors = nullptr;
}

void showMessage(const QString& text, QColor color) {
    if (!g_messages) return;
    try {
        g_messages->showMessage(text, color);
    } catch (...) {
        // A message is a courtesy; its failure never reaches the caller.
    }
}

QString translate(const QString& key) {
    return g_translator ? g_translator->translate(key) : key;
}

void reportError(const QString& message, const QString& where) {
    if (g_errors) g_errors->captureError(message, where);
}

} // namespace kivo
