/*
 * Builds, from the same key list that declares the typed pref constants, one constant table of
 * every key's description, and finds keys in it by exact name.
 */
#include "data/PreferenceKeys.h"

namespace kivo {
namespace {
#define KIVO_PREFERENCE_KEY_ROW(id, name, kind, onSignOut, atRest) pref::id.key,
constexpr PreferenceKey kKeys[] = {KIVO_PREFERENCE_KEYS(KIVO_PREFERENCE_KEY_ROW)};
#undef KIVO_PREFERENCE_KEY_ROW
} // namespace

std::span<const PreferenceKey> preferenceKeys() { return kKeys; }

const PreferenceKey* findPreferenceKey(QStringView name) {
    for (const auto& k : kKeys) {
        if (name == QLatin1String(k.name)) return &k;
    }
    return nullptr;
}

} // namespace kivo
