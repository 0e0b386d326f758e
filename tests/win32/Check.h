#pragma once

// A small test runner for the Win32 cores (no Qt on the Windows side): cases register themselves,
// each failed check prints where it failed, and the run ends with "N passed, N failed".

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kivo::test {

struct Case {
    const char* name;
    std::function<void()> body;
};

inline std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

inline int& failures() {
    static int n = 0;
    return n;
}

struct Register {
    Register(const char* name, std::function<void()> body) { cases().push_back({name, std::move(body)}); }
};

inline bool check(bool ok, const char* what, const char* file, int line) {
    if (!ok) {
        ++failures();
        std::printf("  FAIL %s:%d: %s\n", file, line, what);
        std::fflush(stdout);
    }
    return ok;
}

inline std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        if (c < 0x80)
            out += static_cast<char>(c);
        else {
            char hex[12];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            out += hex;
        }
    return out;
}

inline int runAll() {
    int passed = 0, failed = 0;
    for (const auto& c : cases()) {
        const int before = failures();
        std::printf("%s\n", c.name);
        std::fflush(stdout);
        c.body();
        if (failures() == before)
            ++passed;
        else
            ++failed;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace kivo::test

#define KIVO_CAT2(a, b) a##b
#define KIVO_CAT(a, b) KIVO_CAT2(a, b)
#define TEST_CASE(name)                                                                                      \
    static void KIVO_CAT(testBody, __LINE__)();                                                              \
    static const kivo::test::Register KIVO_CAT(testReg, __LINE__)(name, &KIVO_CAT(testBody, __LINE__));      \
    static void KIVO_CAT(testBody, __LINE__)()

#define CHECK(cond) kivo::test::check(static_cast<bool>(cond), #cond, __FILE__, __LINE__)
// Stops the case when the check fails: what follows depends on it.
#define REQUIRE(cond)                                                                                        \
    do {                                                                                                     \
        if (!CHECK(cond)) return;                                                                            \
    } while (0)
