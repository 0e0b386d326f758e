#pragma once

#include "data/PreferenceKeys.h"

#include <QTest>

namespace kivo {
// A typed key in a test's data row stands for its name, as a key given as text does.
template <class T> QTestData& operator<<(QTestData& data, const Pref<T>& key) {
    return data << key.name();
}
} // namespace kivo
