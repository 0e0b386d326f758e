#pragma once

// JSON <-> QVariant at the QML boundary only; logic keeps nlohmann::ordered_json.
//
// jsonToVariant: null -> QVariant holding nullptr (null in QML), boolean -> bool, integer -> qlonglong
// (unsigned beyond the signed range -> qulonglong), real -> double, string -> QString, array ->
// QVariantList, object -> QVariantMap (QML reads members by name; the member order is not kept).
//
// variantToJson: the reverse. Integer types give JSON integers and double/float give JSON reals, so
// a real stays a real even when it holds a whole number. Values from QML (QJSValue) are converted
// first; an invalid QVariant gives null; QDateTime gives its ISO text, QUrl its text, QByteArray its
// bytes as UTF-8 text; other types give their text form when they have one, else null.

#include "base/Json.h"

#include <QVariant>
#include <QVariantMap>

namespace kivo {

QVariant jsonToVariant(const Json& value);
// The object's members as a map; an empty map when the value is not an object.
QVariantMap jsonToVariantMap(const Json& value);
Json variantToJson(const QVariant& value);

} // namespace kivo
