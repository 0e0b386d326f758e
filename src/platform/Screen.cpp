/*
 * Reads the primary screen's height from Qt as the default ScreenInfo. No primary screen, or a
 * height of zero or less, gives none.
 */
#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace kivo {
namespace {
class QtScreenInfo final : public ScreenInfo {
public:
    std::optional<int> primaryDisplayHeight() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        const int h = screen->size().height();
        return h > 0 ? std::optional(h) : std::nullopt;
    }
};
} // namespace

std::unique_ptr<ScreenInfo> ScreenInfo::createDefault() { return std::make_unique<QtScreenInfo>(); }

} // namespace kivo
