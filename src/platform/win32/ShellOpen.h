#pragma once

#include "platform/win32/Win32Result.h"

namespace kivo::win32 {

// Opens a file (an installer, a document) through the shell, as a double click would. The shell
// answers with a number above 32 on success; 32 or less is its error code (2: file not found,
// 5: access denied, 31: no program for the file's type), returned as the failure.
Status shellOpen(const std::wstring& file, const std::wstring& parameters = {});

} // namespace kivo::win32
