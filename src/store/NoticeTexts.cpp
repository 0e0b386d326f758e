/*
 * Turns a notice into what the page and the popup display. noticeText picks the notice's own title
 * or body, or a server translation for the reader's language. noticeDateText formats the creation
 * time. safeNoticeHtml parses the backend HTML into a QTextDocument and strips inline images, plus
 * background images from blocks, fragments, frames and table cells. It then returns the document's
 * regenerated HTML. noticePopupText turns line-break tags into newlines.
 */
#include "store/NoticeTexts.h"

#include "shell/Translations.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <utility>
#include <vector>

namespace kivo {

QString noticeText(const NoticeInfo& notice, const char* field, const Json& serverMap,
                   const QString& languageCode) {
    // Any field other than "title" yields the body.
    const QString own = qstrcmp(field, "title") == 0 ? notice.title : notice.content;
    // Any code holding "zh", such as "zh-Hant", keeps the notice's own text; an empty code does
    // not, and goes on to the map.
    if (languageCode.contains(QLatin1String("zh"))) return own;
    // For notice id 42 and field "title" the key is "notification_42_title".
    const QString key = QStringLiteral("notification_%1_%2").arg(notice.id).arg(QLatin1String(field));
    // A map that is not an object, or that lacks the key, falls back to the notice's own text.
    if (!serverMap.is_object() || !serverMap.contains(key.toStdString())) return own;
    return translateServerText(serverMap, key, languageCode);
}

QString noticeDateText(qint64 createdAtSecs) {
    // The C locale gives English month names whatever the system locale is.
    return QLocale::c().toString(QDateTime::fromSecsSinceEpoch(createdAtSecs), QStringLiteral("dd MMM yyyy"));
}

namespace {

void dropBackgroundImage(QTextFormat& format) {
    format.clearProperty(QTextFormat::BackgroundImageUrl);
}

// Frames (the body among them) and table cells can carry a background image of their own.
void cleanFrames(QTextFrame* frame) {
    QTextFrameFormat format = frame->frameFormat();
    if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
        dropBackgroundImage(format);
        frame->setFrameFormat(format);
    }
    // Cells carry their own char format, so clearing the frame's format does not reach them and
    // each cell is checked separately.
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int r = 0; r < table->rows(); ++r) {
            for (int c = 0; c < table->columns(); ++c) {
                QTextTableCell cell = table->cellAt(r, c);
                QTextCharFormat cellFormat = cell.format();
                if (cellFormat.hasProperty(QTextFormat::BackgroundImageUrl)) {
                    dropBackgroundImage(cellFormat);
                    cell.setFormat(cellFormat);
                }
            }
        }
    }
    // Recursing reaches nested frames, including tables placed inside cells.
    for (QTextFrame* child : frame->childFrames())
        cleanFrames(child);
}

} // namespace

QString safeNoticeHtml(const QString& html) {
    // The document's parser reads the HTML as the view would; what it finds is taken out of the
    // parsed document, and the view gets that document's own HTML.
    QTextDocument doc;
    doc.setHtml(html);

    // Positions are collected during the walk and edited afterwards, since changing formats or
    // text while iterating would change the fragments being iterated.
    std::vector<std::pair<int, int>> images; // position, length
    std::vector<std::pair<int, int>> backgrounds;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        // A block format change moves no text, so it is done in place during the walk.
        if (block.blockFormat().hasProperty(QTextFormat::BackgroundImageUrl)) {
            QTextCursor cursor(block);
            QTextBlockFormat format = block.blockFormat();
            dropBackgroundImage(format);
            cursor.setBlockFormat(format);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            // Image fragments are recorded for removal; other fragments with a background image
            // only lose that property later.
            if (fragment.charFormat().isImageFormat())
                images.emplace_back(fragment.position(), fragment.length());
            else if (fragment.charFormat().hasProperty(QTextFormat::BackgroundImageUrl))
                backgrounds.emplace_back(fragment.position(), fragment.length());
        }
    }
    for (const auto& [position, length] : backgrounds) {
        QTextCursor cursor(&doc);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor.charFormat();
        dropBackgroundImage(format);
        cursor.setCharFormat(format);
    }
    // From the end, so the earlier positions stay right.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        QTextCursor cursor(&doc);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // The root frame holds the body, so the recursion reaches every frame and table in the
    // document.
    cleanFrames(doc.rootFrame());

    // The body's font is the document's default, not the backend's: the view keeps its own.
    QString out = doc.toHtml();
    // Static, so the pattern is compiled once; the replacement drops the body tag's whole style
    // attribute.
    static const QRegularExpression bodyStyle(QStringLiteral("<body style=\"[^\"]*\">"));
    out.replace(bodyStyle, QStringLiteral("<body>"));
    return out;
}

QString noticePopupText(const QString& content) {
    QString text = content;
    // Only the exact lowercase "<br>" is replaced; "<br/>", "<BR>" and every other tag stay as
    // written.
    text.replace(QLatin1String("<br>"), QLatin1String("\n"));
    return text;
}

} // namespace kivo
