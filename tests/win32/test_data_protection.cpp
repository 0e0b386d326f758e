#include "Check.h"
#include "platform/win32/DataProtection.h"

#include <algorithm>
#include <vector>
#include <windows.h>
// After windows.h, whose types it uses.
#include <dpapi.h>

using namespace kivo::win32;

TEST_CASE("a protected secret comes back whole, and the blob does not hold it in the clear") {
    const std::string secret = "p\xc3\xa4ssw\xc3\xb6rd \x00 with a zero byte";
    const Bytes plain(secret.begin(), secret.end());
    const auto blob = protectBytes(plain, L"KivoVPN");
    REQUIRE(blob.ok());
    CHECK(blob.value->size() > plain.size());
    CHECK(std::search(blob.value->begin(), blob.value->end(), plain.begin(), plain.end()) ==
          blob.value->end());
    const auto back = unprotectBytes(*blob.value);
    REQUIRE(back.ok());
    CHECK(*back.value == plain);
}

TEST_CASE("an empty secret round-trips") {
    const auto blob = protectBytes({}, L"KivoVPN");
    REQUIRE(blob.ok());
    const auto back = unprotectBytes(*blob.value);
    REQUIRE(back.ok());
    CHECK(back.value->empty());
}

TEST_CASE("a tampered, cut, foreign or empty blob is refused with an error code") {
    const Bytes plain{'t', 'o', 'k', 'e', 'n'};
    const auto blob = protectBytes(plain, L"KivoVPN");
    REQUIRE(blob.ok());
    // The cipher text and the signature close the blob (wine checks only those; Windows also
    // checks the header).
    for (std::size_t at : {blob.value->size() - 40, blob.value->size() - 1}) {
        Bytes tampered = *blob.value;
        tampered[at] ^= 0x40;
        const auto back = unprotectBytes(tampered);
        CHECK(!back.ok());
        CHECK(back.error != 0);
    }
    Bytes cut(blob.value->begin(), blob.value->begin() + blob.value->size() / 2);
    CHECK(!unprotectBytes(cut).ok());
    CHECK(!unprotectBytes(Bytes(blob.value->size(), 0x5a)).ok());
    CHECK(!unprotectBytes({}).ok());
}

namespace {

// What the cores handed DPAPI, call by call; each call then goes on to DPAPI itself.
struct SeenCall {
    unsigned long flags = 0;
    bool prompt = false;
    std::wstring description;
};
std::vector<SeenCall> seenProtect, seenUnprotect;

int recordProtect(void* in, const wchar_t* description, void* entropy, void* reserved, void* prompt,
                  unsigned long flags, void* out) {
    seenProtect.push_back({flags, prompt != nullptr, description ? description : L""});
    return dpapiCalls().protect(in, description, entropy, reserved, prompt, flags, out);
}

int recordUnprotect(void* in, wchar_t** description, void* entropy, void* reserved, void* prompt,
                    unsigned long flags, void* out) {
    seenUnprotect.push_back({flags, prompt != nullptr, {}});
    return dpapiCalls().unprotect(in, description, entropy, reserved, prompt, flags, out);
}

} // namespace

// Bound to the machine, any account on it could open the stored token and password. Wine cannot
// show the difference: its blob is the same with CRYPTPROTECT_LOCAL_MACHINE and any process of the
// prefix opens it, so the flags are checked where DPAPI is called.
TEST_CASE("the secret is bound to the user, never to the machine, and no prompt is asked for") {
    seenProtect.clear();
    seenUnprotect.clear();
    const DataProtectionCalls recording{&recordProtect, &recordUnprotect};
    const Bytes plain{'t', 'o', 'k', 'e', 'n'};
    const auto blob = protectBytes(plain, L"KivoVPN", recording);
    REQUIRE(blob.ok());
    const auto back = unprotectBytes(*blob.value, recording);
    REQUIRE(back.ok());
    CHECK(*back.value == plain);

    REQUIRE(seenProtect.size() == 1);
    CHECK((seenProtect[0].flags & CRYPTPROTECT_LOCAL_MACHINE) == 0);
    CHECK(seenProtect[0].flags == CRYPTPROTECT_UI_FORBIDDEN);
    CHECK(!seenProtect[0].prompt);
    CHECK(seenProtect[0].description == L"KivoVPN");
    REQUIRE(seenUnprotect.size() == 1);
    CHECK(seenUnprotect[0].flags == CRYPTPROTECT_UI_FORBIDDEN);
    CHECK(!seenUnprotect[0].prompt);
}
