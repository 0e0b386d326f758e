#include "platform/WindowControl.h"

#include "platform/Win32Facilities.h"

#include <QVariant>
#include <QWindow>

namespace kivo {
namespace {
// No taskbar to speak to here: the request is remembered on the window, where tests read it.
class PropertyWindowControl final : public WindowControl {
public:
    void setSkipTaskbar(QWindow* window, bool skip) override {
        if (window) window->setProperty("skipTaskbar", QVariant(skip));
    }
};
} // namespace

std::unique_ptr<WindowControl> WindowControl::createDefault() {
#ifdef Q_OS_WIN
    return win32adapter::makeWindowControl();
#else
    return std::make_unique<PropertyWindowControl>();
#endif
}

} // namespace kivo
