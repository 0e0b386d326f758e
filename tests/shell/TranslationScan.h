#pragma once

// Finds the translation keys that source files pass to the translations: the string literals in
// the first argument of every call of translate(...) (C++) or tr(...) (Translations.tr in QML, the
// translations object's tr in C++). A key built at run time (a variable, a joined text) is not
// seen here; those keys stand in the hand-kept lists of TranslationKeys.h.

#include <QList>
#include <QString>
#include <QStringList>

namespace kivo::test {

struct KeyUse {
    QString key;
    QString file; // as given to scanTranslationKeys
    int line = 0;
};

// The keys passed in one file's text, in order of appearance. Comments are skipped.
QList<KeyUse> scanTranslationKeys(const QString& text, const QString& file = {});

// Every C++ and QML file below `root` (recursively), with paths relative to `base`.
QList<KeyUse> scanTranslationKeysIn(const QString& root, const QString& base);

} // namespace kivo::test
