#pragma once

// Child processes for the tests: the helper program next to the test programs.

#include <optional>
#include <string>
#include <windows.h>

namespace kivo::test {

// The folder of the running test program, with a trailing backslash.
inline std::wstring programFolder() {
    std::wstring path(MAX_PATH * 4, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

inline std::wstring helperPath() {
    return programFolder() + L"win32_helper.exe";
}

// Starts the helper with a command line; the caller owns both handles of the result.
inline PROCESS_INFORMATION startHelper(const std::wstring& arguments) {
    std::wstring line = L"\"" + helperPath() + L"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        pi = {};
    return pi;
}

// Runs a command line to its end and returns what it wrote to its standard output and error (a
// pipe, as the client reads commands); its exit code goes to `exitCode` when given.
inline std::string runForOutput(std::wstring line, DWORD* exitCode = nullptr) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0)) return {};
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    si.hStdError = write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &si, &pi);
    CloseHandle(write);
    std::string out;
    if (started) {
        char buffer[512];
        DWORD n = 0;
        while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0)
            out.append(buffer, n);
        WaitForSingleObject(pi.hProcess, 30000);
        if (exitCode) GetExitCodeProcess(pi.hProcess, exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(read);
    return out;
}

// Wine's own reg.exe: it finds keys and values by the names Windows gives them, not through the
// cores' constants.
inline std::string reg(const std::wstring& arguments, DWORD* exitCode = nullptr) {
    return runForOutput(L"reg.exe " + arguments, exitCode);
}

// The data of one value as `reg query <key> /v <name>` prints it ("0x1" for a DWORD); none when reg
// finds no such value. `key` is the whole path ("HKCU\\..."), without quotes.
inline std::optional<std::string> regQueryValue(const std::wstring& key, const std::wstring& name) {
    DWORD code = 1;
    const std::string out = reg(L"query \"" + key + L"\" /v \"" + name + L"\"", &code);
    if (code != 0) return std::nullopt;
    // "    <name>    REG_SZ    <data>": the data follows the type's column.
    const std::string narrowName(name.begin(), name.end());
    const auto at = out.find(narrowName + " ");
    if (at == std::string::npos) return std::nullopt;
    const auto type = out.find("REG_", at + narrowName.size());
    const auto gap = out.find_first_of(" \t", type);
    const auto data = out.find_first_not_of(" \t", gap);
    if (type == std::string::npos || data == std::string::npos) return std::nullopt;
    const auto end = out.find_first_of("\r\n", data);
    return out.substr(data, end == std::string::npos ? std::string::npos : end - data);
}

inline void closeProcess(PROCESS_INFORMATION& pi) {
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    pi = {};
}

// A scratch folder of this test program's own below the temporary folder.
inline std::wstring scratchFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring dir = std::wstring(temp) + L"kivo-" + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir + L"\\";
}

} // namespace kivo::test
