/*
 * Tests the Win32 apps-theme reader against the real current-user registry: writing
 * AppsUseLightTheme as 0, as 1, as text, or deleting it. It also tests that AppsThemeWatch signals
 * a change and, after rearm, the next change.
 */
#include "Check.h"
#include "platform/win32/Appearance.h"
#include "platform/win32/Registry.h"

#include <windows.h>

using namespace kivo::win32;

TEST_CASE("AppsUseLightTheme 0 is dark, 1 is light, absent is no answer") {
    REQUIRE(writeUserValue(kPersonalizeSubKey, kAppsUseLightTheme, RegistryValue::dword(0)).ok());
    CHECK(readAppsTheme().value == std::optional(AppsTheme::Dark));
    REQUIRE(writeUserValue(kPersonalizeSubKey, kAppsUseLightTheme, RegistryValue::dword(1)).ok());
    CHECK(readAppsTheme().value == std::optional(AppsTheme::Light));
    REQUIRE(deleteUserValue(kPersonalizeSubKey, kAppsUseLightTheme).ok());
    const auto absent = readAppsTheme();
    REQUIRE(absent.ok());
    // An absent value still reads successfully; it yields an empty theme rather than an error.
    CHECK(!*absent.value);
    // A value of another type is no answer either.
    REQUIRE(writeUserValue(kPersonalizeSubKey, kAppsUseLightTheme, RegistryValue::text(L"0")).ok());
    CHECK(readAppsTheme().ok());
    CHECK(!*readAppsTheme().value);
}

TEST_CASE("a change of the setting signals the watch, and the watch can wait again") {
    // This unchecked write makes the setting light first, so the later write of 0 is a real
    // change.
    writeUserValue(kPersonalizeSubKey, kAppsUseLightTheme, RegistryValue::dword(1));
    auto watch = AppsThemeWatch::start();
    REQUIRE(watch.ok());
    // With no change, a 50 ms wait must end without error and report false.
    const auto quiet = watch.value->wait(50);
    REQUIRE(quiet.ok());
    CHECK(!*quiet.value);

    REQUIRE(writeUserValue(kPersonalizeSubKey, kAppsUseLightTheme, RegistryValue::dword(0)).ok());
    // 60000 ms only bounds a hang, because the write just above should signal at once.
    CHECK(watch.value->wait(60000).value == true);
    CHECK(readAppsTheme().value == std::optional(AppsTheme::Dark));

    // The watch has to be rearmed before it can report a second change.
    REQUIRE(watch.value->rearm().ok());
    REQUIRE(writeUserValue(kPersonalizeSubKey, kAppsUseLightTheme, RegistryValue::dword(1)).ok());
    CHECK(watch.value->wait(60000).value == true);
    CHECK(readAppsTheme().value == std::optional(AppsTheme::Light));
}
