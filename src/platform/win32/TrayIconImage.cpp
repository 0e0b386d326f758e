#include "platform/win32/TrayIconImage.h"

#include <windows.h>

namespace kivo::win32 {
namespace {

// The bits of a bitmap as a top-down 32-bit image of size x size.
bool bitsOf(HDC dc, HBITMAP bitmap, int size, Bytes& out) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    out.assign(static_cast<std::size_t>(size) * size * 4, 0);
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(size), out.data(), &info, DIB_RGB_COLORS) == size;
}

} // namespace

int trayIconSize() {
    const int size = GetSystemMetrics(SM_CXSMICON);
    return size > 0 ? size : 16;
}

Result<IconPixels> loadIconFile(const std::wstring& path, int size) {
    if (size <= 0) return Result<IconPixels>::failure(ERROR_INVALID_PARAMETER);
    auto* icon =
        static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
    if (!icon) return Result<IconPixels>::failure(GetLastError() ? GetLastError() : ERROR_INVALID_DATA);

    ICONINFO parts{};
    if (!GetIconInfo(icon, &parts)) {
        const DWORD code = GetLastError();
        DestroyIcon(icon);
        return Result<IconPixels>::failure(code);
    }
    IconPixels pixels;
    pixels.width = pixels.height = size;
    Bytes mask;
    HDC dc = GetDC(nullptr);
    // A colour icon has a colour bitmap and an AND mask; old monochrome icons only the mask.
    const bool ok = parts.hbmColor && bitsOf(dc, parts.hbmColor, size, pixels.bgra) && parts.hbmMask &&
                    bitsOf(dc, parts.hbmMask, size, mask);
    ReleaseDC(nullptr, dc);
    if (parts.hbmColor) DeleteObject(parts.hbmColor);
    if (parts.hbmMask) DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
    if (!ok) return Result<IconPixels>::failure(ERROR_INVALID_DATA);

    // Icons with an alpha channel carry it in the colour bitmap; the others are opaque wherever the
    // mask is black.
    bool hasAlpha = false;
    for (std::size_t i = 3; i < pixels.bgra.size(); i += 4)
        hasAlpha = hasAlpha || pixels.bgra[i] != 0;
    if (!hasAlpha) {
        for (std::size_t i = 0; i < pixels.bgra.size(); i += 4) {
            const bool transparent = mask[i] != 0;
            pixels.bgra[i + 3] = transparent ? 0 : 255;
            if (transparent) pixels.bgra[i] = pixels.bgra[i + 1] = pixels.bgra[i + 2] = 0;
        }
    }
    return Result<IconPixels>::success(std::move(pixels));
}

} // namespace kivo::win32
