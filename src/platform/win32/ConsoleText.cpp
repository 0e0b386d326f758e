/*
 * Decodes what console tools wrote from the OEM code page into UTF-16 in two passes: the first
 * measures the length needed, the second converts into a buffer of exactly that size.
 */
#include "platform/win32/ConsoleText.h"

#include <windows.h>

namespace kivo::win32 {

unsigned consoleCodePage() {
    return GetOEMCP();
}

std::wstring decodeConsoleOutput(const std::string& bytes) {
    const unsigned codePage = consoleCodePage();
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    // Empty input, or bytes the conversion rejects, yield an empty string.
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), n);
    return text;
}

} // namespace kivo::win32
