/*
 * Tests loading the tray icon image from an .ico file. The helpers build in memory a file with a
 * 16 and a 32 pixel image in different colours, each with its left half transparent, and write it
 * to a scratch folder. The tests check that asking for a size returns that image as width, height
 * and BGRA bytes with its transparency kept. They also check that a missing or malformed file
 * fails.
 */
#include "Check.h"
#include "Helper.h"
#include "platform/win32/TrayIconImage.h"

#include <windows.h>

using namespace kivo::win32;
using namespace kivo::test;

namespace {

// Appends v as two little-endian bytes, the byte order of the .ico and bitmap header fields.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, unsigned v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

// One 32-bit image of an .ico file: every pixel of one colour, the left half transparent.
std::string iconImage(int size, unsigned bgra) {
    std::string s;
    // A 40-byte BITMAPINFOHEADER: size, width, doubled height, one plane and 32 bits per pixel,
    // then six zero fields for compression, image size, the two resolutions and the two colour
    // counts.
    put32(s, 40);
    put32(s, size);
    put32(s, size * 2); // colour and mask
    put16(s, 1);
    put16(s, 32);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    // Each pixel is one 32-bit BGRA word; the left half gets 0, so its alpha byte is 0.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            put32(s, x < size / 2 ? 0u : bgra);
    // Each AND-mask row holds one bit per pixel padded to 32 bits: (16+31)/32*4 and (32+31)/32*4
    // are both 4 bytes, and every mask bit is left at zero.
    const int maskRow = ((size + 31) / 32) * 4;
    s.append(static_cast<std::size_t>(maskRow * size), '\0');
    return s;
}

// An .ico file with a 16 and a 32 pixel image in different colours.
std::wstring writeIcon() {
    const std::string small = iconImage(16, 0xff0000ffu); // red
    const std::string large = iconImage(32, 0xffff0000u); // blue
    std::string file;
    // ICONDIR header: reserved 0, type 1 for an icon, two images.
    put16(file, 0);
    put16(file, 1);
    put16(file, 2);
    // Image data starts after the 6-byte header and the two 16-byte directory entries, that is, at
    // 38.
    unsigned offset = 6 + 2 * 16;
    for (const auto* image : {&small, &large}) {
        const int size = image == &small ? 16 : 32;
        // Each directory entry holds width, height, no palette, a reserved byte, one plane, 32
        // bits, the data's size and its offset; the offset then moves on by that size.
        file += static_cast<char>(size);
        file += static_cast<char>(size);
        file += '\0';
        file += '\0';
        put16(file, 1);
        put16(file, 32);
        put32(file, static_cast<unsigned>(image->size()));
        put32(file, offset);
        offset += static_cast<unsigned>(image->size());
    }
    file += small + large;
    const std::wstring path = scratchFolder(L"icon") + L"kivovpn_ico.ico";
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, file.data(), static_cast<DWORD>(file.size()), &written, nullptr);
    CloseHandle(h);
    return path;
}

unsigned pixel(const IconPixels& p, int x, int y) {
    // Pixels take 4 bytes each in row order, so (x, y) starts at (y*width + x)*4; the four bytes
    // are joined back into the BGRA word that iconImage wrote.
    const auto* b = &p.bgra[static_cast<std::size_t>((y * p.width + x) * 4)];
    return b[0] | (b[1] << 8) | (b[2] << 16) | (unsigned(b[3]) << 24);
}

} // namespace

TEST_CASE("the tray size picks the file's image of that size, with its transparency") {
    // The tray size is the small-icon width the system reports.
    CHECK(trayIconSize() == GetSystemMetrics(SM_CXSMICON));
    const std::wstring path = writeIcon();
    for (int size : {16, 32}) {
        const auto icon = loadIconFile(path, size);
        REQUIRE(icon.ok());
        CHECK(icon.value->width == size);
        CHECK(icon.value->height == size);
        CHECK(icon.value->bgra.size() == std::size_t(size * size * 4));
        // The top byte is alpha, so the left edge must stay transparent, while the far corner must
        // hold the colour of the size asked for: red for 16, blue for 32.
        CHECK(pixel(*icon.value, 0, 0) >> 24 == 0);
        CHECK(pixel(*icon.value, size - 1, size - 1) == (size == 16 ? 0xff0000ffu : 0xffff0000u));
    }
}

TEST_CASE("a missing or broken icon file is an error") {
    CHECK(!loadIconFile(scratchFolder(L"icon-missing") + L"none.ico", 16).ok());
    const std::wstring broken = scratchFolder(L"icon-broken") + L"broken.ico";
    HANDLE h =
        CreateFileW(broken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(h, "not an icon", 11, &written, nullptr);
    CloseHandle(h);
    CHECK(!loadIconFile(broken, 16).ok());
    // A broken file fails for size 0 as well as for 16.
    CHECK(!loadIconFile(broken, 0).ok());
}
