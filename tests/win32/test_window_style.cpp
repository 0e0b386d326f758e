/*
 * Checks the Win32 taskbar-button helpers against real windows. Each case makes a fresh overlapped
 * window with WS_EX_APPWINDOW, changes the button with setTaskbarButtonHidden, and reads it back
 * both through isTaskbarButtonHidden and through the raw extended style. Hiding must swap
 * WS_EX_APPWINDOW for WS_EX_TOOLWINDOW, keep the caption and the current visibility, and last
 * through repeated show and hide cycles.
 */
#include "Check.h"
#include "platform/win32/WindowStyle.h"

#include <windows.h>

using namespace kivo::win32;

namespace {

HWND makeWindow() {
    // The class is registered once per process and later windows reuse the ATOM, because
    // registering the same class name a second time fails.
    static ATOM cls = 0;
    if (!cls) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KivoTestWindow";
        cls = RegisterClassW(&wc);
    }
    // The window an app gets by default: an overlapped window with a taskbar button.
    return CreateWindowExW(WS_EX_APPWINDOW, L"KivoTestWindow", L"KivoVPN", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                           800, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

LONG_PTR exStyle(HWND w) {
    return GetWindowLongPtrW(w, GWL_EXSTYLE);
}

} // namespace

TEST_CASE("the taskbar button stays away through every hide and show") {
    HWND w = makeWindow();
    REQUIRE(w);
    REQUIRE(setTaskbarButtonHidden(reinterpret_cast<WindowId>(w), true).ok());
    CHECK((exStyle(w) & WS_EX_TOOLWINDOW) != 0);
    CHECK((exStyle(w) & WS_EX_APPWINDOW) == 0);
    for (int i = 0; i < 3; ++i) {
        ShowWindow(w, SW_SHOW);
        ShowWindow(w, SW_HIDE);
    }
    ShowWindow(w, SW_SHOW);
    CHECK(isTaskbarButtonHidden(reinterpret_cast<WindowId>(w)).value == true);
    CHECK((GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION) == WS_CAPTION);
    DestroyWindow(w);
}

TEST_CASE("a visible window keeps its visibility when the style changes, and the button comes back") {
    HWND w = makeWindow();
    REQUIRE(w);
    ShowWindow(w, SW_SHOW);
    REQUIRE(setTaskbarButtonHidden(reinterpret_cast<WindowId>(w), true).ok());
    CHECK(IsWindowVisible(w));
    REQUIRE(setTaskbarButtonHidden(reinterpret_cast<WindowId>(w), false).ok());
    CHECK(IsWindowVisible(w));
    CHECK((exStyle(w) & WS_EX_TOOLWINDOW) == 0);
    CHECK(isTaskbarButtonHidden(reinterpret_cast<WindowId>(w)).value == false);
    DestroyWindow(w);
}

TEST_CASE("a handle that is no window is an error") {
    HWND w = makeWindow();
    REQUIRE(w);
    DestroyWindow(w);
    // A destroyed handle is no longer a window, so the call must report
    // ERROR_INVALID_WINDOW_HANDLE instead of changing any style; a null id is refused as well.
    CHECK(setTaskbarButtonHidden(reinterpret_cast<WindowId>(w), true).error == ERROR_INVALID_WINDOW_HANDLE);
    CHECK(!isTaskbarButtonHidden(0).ok());
}
