/*
 * Copies the text to the clipboard through the Clipboard facility and shows a translated success
 * or failure message. The subject and anchor are ignored, and the return value says whether the
 * copy succeeded.
 */
#include "platform/Share.h"

#include "base/ShellServices.h"
#include "platform/Clipboard.h"

namespace kivo {
namespace {
class ClipboardShare final : public Share {
public:
    bool share(const QString& text, const QString&, const QRect&) override {
        const bool copied = Clipboard::get().setText(text);
        if (copied)
            showSuccess(translate(QStringLiteral("copy_success")));
        else
            showError(translate(QStringLiteral("copy_failed")));
        return copied;
    }
};
} // namespace

std::unique_ptr<Share> Share::createDefault() {
    return std::make_unique<ClipboardShare>();
}

} // namespace kivo
