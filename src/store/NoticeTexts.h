#pragma once

// What the notification page and the newest-notice popup show of a notice: its title and body in the
// reader's language, its date, the body as safe HTML and the popup's plain text.

#include "base/Json.h"
#include "data/Records.h"

#include <QString>

namespace kivo {

// The notice's title ("title") or body ("content"): on a platform whose language code does not hold
// "zh", the server map's "notification_<id>_<field>" when it has that key; else the notice's own.
QString noticeText(const NoticeInfo& notice, const char* field, const Json& serverMap,
                   const QString& languageCode);

// Unix seconds in local time as "dd MMM yyyy" ("14 Nov 2023"), English month names.
QString noticeDateText(qint64 createdAtSecs);

// A notice body for the rich-text view: the backend's HTML with every image taken out (inline
// images and background images alike), so showing it never loads anything from the network or
// from disk. Links stay.
QString safeNoticeHtml(const QString& html);

// The popup's text: every "<br>" becomes a line break; nothing else is read as markup.
QString noticePopupText(const QString& content);

} // namespace kivo
