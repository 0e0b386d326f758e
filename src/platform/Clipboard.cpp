#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kivo {
namespace {
class QtClipboard final : public Clipboard {
public:
    bool setText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) return false;
        clipboard->setText(text, QClipboard::Clipboard);
        // The platform may refuse silently (another program holds the clipboard); read it back.
        return clipboard->text(QClipboard::Clipboard) == text;
    }
    QString text() override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
    }
};
} // namespace

std::unique_ptr<Clipboard> Clipboard::createDefault() {
    return std::make_unique<QtClipboard>();
}

} // namespace kivo
