#include "Check.h"
#include "platform/win32/DataProtection.h"

#include <algorithm>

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
