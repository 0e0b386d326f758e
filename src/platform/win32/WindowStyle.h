#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// Native window handles travel as plain numbers (an HWND's value), as Qt's winId() gives them.
using WindowId = std::uintptr_t;

// Keeps a window's button off the taskbar, or puts it back. A tool window never gets a taskbar
// button, on every show: the style stays with the window, whereas taking the button away through
// the shell's taskbar list lasts only until the next show. The frame is redrawn at once; a window
// that is visible is hidden and shown again, since the taskbar looks at the style when a window
// is shown.
Status setTaskbarButtonHidden(WindowId window, bool hidden);
Result<bool> isTaskbarButtonHidden(WindowId window);

} // namespace kivo::win32
