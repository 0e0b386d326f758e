#include "TranslationScan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace kivo::test {
namespace {

// The calls whose first argument is a translation key.
const QStringList kTranslatingCalls = {QStringLiteral("translate"), QStringLiteral("tr")};

// A key as the language files spell them: lower case, digits and "_", not starting with "_".
bool looksLikeKey(const QString& s) {
    static const QRegularExpression key(QStringLiteral("^[a-z0-9][a-z0-9_]*$"));
    return key.match(s).hasMatch();
}

// A "'" inside a C++ number (30'000) opens no character literal.
bool isDigitSeparator(const QString& text, qsizetype i) {
    return i > 0 && text[i - 1].isLetterOrNumber();
}

// The text with every comment replaced by blanks (line breaks kept, so line numbers stay).
QString withoutComments(const QString& text) {
    QString out = text;
    enum { Code, Line, Block, String } state = Code;
    QChar quote;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        const QChar next = i + 1 < out.size() ? out[i + 1] : QChar();
        switch (state) {
        case Code:
            if (c == u'/' && next == u'/') {
                state = Line;
                out[i] = u' ';
            } else if (c == u'/' && next == u'*') {
                state = Block;
                out[i] = u' ';
            } else if (c == u'"' || c == u'`' || (c == u'\'' && !isDigitSeparator(out, i))) {
                state = String;
                quote = c;
            }
            break;
        case Line:
            if (c == u'\n')
                state = Code;
            else
                out[i] = u' ';
            break;
        case Block:
            if (c == u'*' && next == u'/') {
                out[i] = out[i + 1] = u' ';
                ++i;
                state = Code;
            } else if (c != u'\n') {
                out[i] = u' ';
            }
            break;
        case String:
            if (c == u'\\')
                ++i;
            else if (c == quote || (c == u'\n' && quote != u'`'))
                state = Code;
            break;
        }
    }
    return out;
}

// The string literals of the argument that starts at `from` (just after the call's "("), up to
// its comma or closing parenthesis at the same depth, with the offset of each.
QList<QPair<QString, qsizetype>> firstArgumentLiterals(const QString& text, qsizetype from) {
    QList<QPair<QString, qsizetype>> literals;
    int depth = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || (c == u'\'' && !isDigitSeparator(text, i))) {
            QString value;
            const qsizetype start = i;
            for (++i; i < text.size() && text[i] != c && text[i] != u'\n'; ++i) {
                if (text[i] == u'\\' && i + 1 < text.size()) ++i;
                value += text[i];
            }
            literals.append({value, start});
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (depth-- == 0) break;
        } else if (c == u',' && depth == 0) {
            break;
        } else if (c == u';') {
            break; // never past the statement
        }
    }
    return literals;
}

} // namespace

QList<KeyUse> scanTranslationKeys(const QString& source, const QString& file) {
    const QString text = withoutComments(source);
    static const QRegularExpression call(
        QStringLiteral("(?<![\\w$])(%1)\\s*\\(").arg(kTranslatingCalls.join(QLatin1Char('|'))));
    QList<KeyUse> uses;
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        for (const auto& [value, at] : firstArgumentLiterals(text, m.capturedEnd())) {
            if (!looksLikeKey(value)) continue;
            uses.append({value, file, int(text.left(at).count(QLatin1Char('\n'))) + 1});
        }
    }
    return uses;
}

QList<KeyUse> scanTranslationKeysIn(const QString& root, const QString& base) {
    QList<KeyUse> uses;
    QStringList files;
    QDirIterator it(
        root,
        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"), QStringLiteral("*.js")},
        QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        uses += scanTranslationKeys(QString::fromUtf8(f.readAll()), QDir(base).relativeFilePath(path));
    }
    return uses;
}

} // namespace kivo::test
