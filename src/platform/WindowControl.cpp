#include "platform/WindowControl.h"

#include <QVariant>
#include <QWindow>

#ifdef Q_OS_WIN
#include <shobjidl.h>
#include <windows.h>
#endif

namespace kivo {
namespace {
class DefaultWindowControl final : public WindowControl {
public:
    void setSkipTaskbar(QWindow* window, bool skip) override {
        if (!window) return;
        window->setProperty("skipTaskbar", QVariant(skip));
#ifdef Q_OS_WIN
        ITaskbarList* list = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                                       reinterpret_cast<void**>(&list)))) {
            list->HrInit();
            const auto hwnd = reinterpret_cast<HWND>(window->winId());
            if (skip) list->DeleteTab(hwnd);
            else list->AddTab(hwnd);
            list->Release();
        }
#endif
    }
};
} // namespace

std::unique_ptr<WindowControl> WindowControl::createDefault() { return std::make_unique<DefaultWindowControl>(); }

} // namespace kivo
