#pragma once

#include <utility>

namespace kivo {

// Stores a value only when it differs; true when it did. The same value again changes nothing, so
// a view told of each change is not told twice.
template <class T, class V> bool setIfChanged(T& field, V&& value) {
    if (field == value) return false;
    field = std::forward<V>(value);
    return true;
}

// The same, then tells the object's views through its change signal.
template <class Object, class T, class V, class Signal>
void setIfChanged(Object* self, T& field, V&& value, Signal signal) {
    if (setIfChanged(field, std::forward<V>(value))) emit(self->*signal)();
}

} // namespace kivo
