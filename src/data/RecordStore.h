#pragma once

// Cached records in the preference store. A single record is kept as its map form (a JSON object
// text); a list as a JSON array whose items are the records' own JSON texts (written with
// setJsonListPreference from PreferenceStore.h).

#include "data/PreferenceStore.h"
#include "data/Records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// Decodes every item text of a stored record list again. Absent reads as an empty list. Throws
// RecordError naming the key and the item when an item is not a text or does not read as R, and
// std::runtime_error when the stored value is not a JSON array.
template <class R> std::vector<R> recordListFromStoredJson(const QString& key, const Json& list) {
    std::vector<R> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = key.toStdString() + "[" + std::to_string(i) + "]: ";
        const Json& item = list[i];
        if (!item.is_string()) {
            throw RecordError(where + "expected " + R::recordName + " text, got " + jsonKindName(item));
        }
        try {
            out.push_back(R::fromJsonText(item.get_ref<const std::string&>()));
        } catch (const RecordError& e) {
            throw RecordError(where + e.what());
        }
    }
    return out;
}

template <class R> QCoro::Task<std::vector<R>> getRecordListPreference(QString key) {
    const Json list = co_await getJsonListPreference(key);
    co_return recordListFromStoredJson<R>(key, list);
}

// A record cached as its map form; none when the key is absent or holds the empty map. Throws like
// getRecordListPreference when the stored map does not read as R.
template <class R> QCoro::Task<std::optional<R>> getRecordPreference(QString key) {
    const Json map = co_await getJsonMapPreference(key);
    if (map.empty()) co_return std::nullopt;
    try {
        co_return R::fromMap(map);
    } catch (const RecordError& e) {
        throw RecordError(key.toStdString() + ": " + e.what());
    }
}

template <class R> QCoro::Task<bool> setRecordPreference(QString key, R record) {
    co_return co_await setJsonPreference(std::move(key), record.toMap());
}

template <class R> QCoro::Task<std::vector<R>> getRecordListPreference(Pref<JsonList> key) {
    co_return co_await getRecordListPreference<R>(key.text());
}
template <class R> QCoro::Task<std::optional<R>> getRecordPreference(Pref<JsonMap> key) {
    co_return co_await getRecordPreference<R>(key.text());
}
template <class R> QCoro::Task<bool> setRecordPreference(Pref<JsonMap> key, R record) {
    co_return co_await setRecordPreference(key.text(), std::move(record));
}

} // namespace kivo
