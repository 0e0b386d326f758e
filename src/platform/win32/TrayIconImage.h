#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// Pixels of an icon: rows top to bottom, 4 bytes a pixel in the order blue, green, red, alpha
// (straight, not premultiplied), `width` * 4 bytes a row.
struct IconPixels {
    int width = 0;
    int height = 0;
    Bytes bgra;
};

// The size of the notification area's icons at the system's current scale (SM_CXSMICON).
int trayIconSize();

// Loads the image of an .ico file that Windows itself picks for `size` (the closest of the
// file's images, scaled when none fits), as the notification area would show it.
Result<IconPixels> loadIconFile(const std::wstring& path, int size);

} // namespace kivo::win32
