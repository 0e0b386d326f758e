#pragma once

#include "platform/win32/Win32Result.h"

#include <cstdint>

namespace kivo::win32 {

// ShellExecuteW with no owner window, the verb "open", the file, no parameters, no working folder
// and a normal window: the shell's answer as an integer. Above 32 is success; 32 or less is the
// shell's error code (2: file not found, 5: access denied, 31: no program for the file's type).
std::intptr_t shellExecuteOpen(const std::wstring& file);

// Opens a file (an installer, a document) through the shell with optional parameters, as a double
// click would; an answer of 32 or less is returned as the failure's code.
Status shellOpen(const std::wstring& file, const std::wstring& parameters = {});

} // namespace kivo::win32
