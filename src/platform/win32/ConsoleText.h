#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// The text of what a console tool (reg, netsh, netstat) wrote to a pipe: console tools write in
// the OEM code page (437, 850, 866, ...), not in the ANSI one the rest of Windows uses.
std::wstring decodeConsoleOutput(const std::string& bytes);

unsigned consoleCodePage();

} // namespace kivo::win32
