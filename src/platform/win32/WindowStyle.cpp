/*
 * Hides or restores a window's taskbar button by switching the tool-window extended style on or
 * off. Hiding also clears the app-window style, which would otherwise force a button.
 * isTaskbarButtonHidden reports whether a window currently has that combination.
 */
#include "platform/win32/WindowStyle.h"

#include <windows.h>

namespace kivo::win32 {

Status setTaskbarButtonHidden(WindowId window, bool hidden) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    if (!IsWindow(hwnd)) return {ERROR_INVALID_WINDOW_HANDLE};
    const LONG_PTR before = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    const LONG_PTR after = hidden ? (before | WS_EX_TOOLWINDOW) & ~LONG_PTR(WS_EX_APPWINDOW)
                                  : (before & ~LONG_PTR(WS_EX_TOOLWINDOW));
    // With nothing to change, the function returns without hiding the window or redrawing its
    // frame.
    if (after == before) return {};
    const bool visible = IsWindowVisible(hwnd);
    // The window is hidden first so the taskbar reads the style again when it is shown below.
    if (visible) ShowWindow(hwnd, SW_HIDE);
    SetLastError(0);
    // 0 is also a valid previous style, so only a set error code says the call failed.
    if (!SetWindowLongPtrW(hwnd, GWL_EXSTYLE, after) && GetLastError() != 0) {
        const DWORD code = GetLastError();
        // On failure the window is shown again without activation, so its visibility is as it was
        // before.
        if (visible) ShowWindow(hwnd, SW_SHOWNA);
        return {code};
    }
    // SWP_FRAMECHANGED makes the new extended style take effect on the frame.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (visible) ShowWindow(hwnd, SW_SHOWNA);
    return {};
}

Result<bool> isTaskbarButtonHidden(WindowId window) {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    if (!IsWindow(hwnd)) return Result<bool>::failure(ERROR_INVALID_WINDOW_HANDLE);
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    return Result<bool>::success((style & WS_EX_TOOLWINDOW) != 0 && (style & WS_EX_APPWINDOW) == 0);
}

} // namespace kivo::win32
