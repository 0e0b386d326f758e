/*
 * Points data protection's key file and the preference store at this test's temporary folder, and
 * resets both when it is destroyed.
 */
#include "data/PreferenceStore.h"
#include "platform/DataProtection.h"
#include "support/TestEnv.h"

namespace kivo::test {

TestDataDir::TestDataDir() {
    DataProtection::install(makeFileKeyDataProtection(file(QStringLiteral("kivovpn.key"))));
    resetPreferenceStoreForTests(file(QStringLiteral("preferences.json")));
}

TestDataDir::~TestDataDir() {
    resetPreferenceStoreForTests();
    DataProtection::install(nullptr);
}

} // namespace kivo::test
