#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <iterator>

namespace kivo {

// Two-letter region codes and the Chinese country names the subscription profile uses in its group
// names. KT, YU and ZR, and the name under BL, are what the profiles carry, not today's ISO list.
class RegionTable {
public:
    // The 183 pairs (code, Chinese name), ordered by code.
    static const QList<QPair<QString, QString>>& pairs();
    // One map holding both directions: code to name and name to code (366 entries).
    static const QHash<QString, QString>& map();

    // Either form in, the other form out; empty when unknown.
    static QString lookup(const QString& codeOrName);
    // Code to Chinese name; empty when the code is unknown.
    static QString nameForCode(const QString& code);
    // Chinese name to code; empty when the name is unknown.
    static QString codeForName(const QString& name);
    static bool isCode(const QString& text);
};

} // namespace kivo
