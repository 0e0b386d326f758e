/*
 * Converts between nlohmann JSON and QVariant in both directions, recursing through arrays and
 * objects. jsonToVariant switches on the JSON type and uses jsonToVariantMap for objects.
 * variantToJson first unwraps QJSValue, then switches on the meta-type id. Types it does not list
 * then try enumerations, sequential containers and string conversion, in that order, ending in
 * null.
 */
#include "data/JsonVariant.h"

#include <QByteArray>
#include <QDateTime>
#include <QJSValue>
#include <QSequentialIterable>
#include <QStringList>
#include <QUrl>
#include <QVariantHash>
#include <QVariantList>
#include <cstdint>
#include <limits>

namespace kivo {

QVariant jsonToVariant(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        // A JSON null becomes a QVariant holding nullptr, not an invalid QVariant.
        return QVariant::fromValue(nullptr);
    case Json::value_t::boolean:
        return QVariant(value.get<bool>());
    case Json::value_t::number_integer:
        return QVariant(static_cast<qlonglong>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        // An unsigned value keeps the signed type whenever it fits. For example, 5 becomes
        // qlonglong 5, while 9223372036854775808 exceeds the qlonglong maximum and becomes
        // qulonglong.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max())) {
            return QVariant(static_cast<qlonglong>(u));
        }
        return QVariant(static_cast<qulonglong>(u));
    }
    case Json::value_t::number_float:
        return QVariant(value.get<double>());
    case Json::value_t::string:
        return QVariant(QString::fromStdString(value.get_ref<const std::string&>()));
    case Json::value_t::array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(value.size()));
        for (const auto& item : value)
            list.push_back(jsonToVariant(item));
        return list;
    }
    case Json::value_t::object:
        return jsonToVariantMap(value);
    // Binary and discarded values leave the switch and end as null below.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return QVariant::fromValue(nullptr);
}

QVariantMap jsonToVariantMap(const Json& value) {
    QVariantMap map;
    // ordered_json keeps insertion order, but the QVariantMap re-sorts the keys by name.
    if (!value.is_object()) return map;
    for (const auto& [key, item] : value.items())
        map.insert(QString::fromStdString(key), jsonToVariant(item));
    return map;
}

Json variantToJson(const QVariant& value) {
    if (!value.isValid()) return nullptr;
    const int type = value.typeId();
    // A QJSValue from QML is turned into a plain QVariant first, and that result goes through this
    // function again.
    if (type == qMetaTypeId<QJSValue>()) return variantToJson(value.value<QJSValue>().toVariant());
    switch (type) {
    case QMetaType::Nullptr:
    case QMetaType::Void:
        return nullptr;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::Char:
        // All signed integer types widen to int64. A round trip therefore changes type: JSON
        // unsigned 5 becomes qlonglong 5 and comes back as a signed JSON integer 5.
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Float widens to double and stays a JSON real, so 1.0 does not turn into the integer 1.
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray:
        // The bytes go into the std::string unchanged, with no encoding check.
        return value.toByteArray().toStdString();
    case QMetaType::QUrl:
        return value.toUrl().toString().toStdString();
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    case QMetaType::QStringList: {
        Json a = Json::array();
        for (const auto& s : value.toStringList())
            a.push_back(s.toStdString());
        return a;
    }
    case QMetaType::QVariantList: {
        Json a = Json::array();
        for (const auto& item : value.toList())
            a.push_back(variantToJson(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        Json o = Json::object();
        const QVariantMap map = value.toMap();
        // The map iterates in key order, so the JSON object's members come out sorted by key.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            o[it.key().toStdString()] = variantToJson(it.value());
        return o;
    }
    case QMetaType::QVariantHash: {
        // A hash has no order of its own; sorted keys keep the output stable.
        const QVariantHash hash = value.toHash();
        QStringList keys = hash.keys();
        keys.sort();
        Json o = Json::object();
        for (const auto& key : keys)
            o[key.toStdString()] = variantToJson(hash.value(key));
        return o;
    }
    default:
        break;
    }
    // Enumerations have meta-type ids of their own and so miss the integer cases above; they are
    // caught here and stored as their integer value.
    if (value.metaType().flags().testFlag(QMetaType::IsEnumeration)) {
        return static_cast<std::int64_t>(value.toLongLong());
    }
    // Covers registered containers such as QList<int> that have no case above; each element is
    // converted recursively.
    if (QMetaType::canView(value.metaType(), QMetaType::fromType<QSequentialIterable>())) {
        Json a = Json::array();
        for (const auto& item : value.value<QSequentialIterable>())
            a.push_back(variantToJson(item));
        return a;
    }
    // As a last resort, any type that converts to QString gives that text; everything else gives
    // null.
    if (value.canConvert<QString>()) return value.toString().toStdString();
    return nullptr;
}

} // namespace kivo
