#pragma once

#include "platform/Facility.h"

#include <QList>
#include <QRect>
#include <QString>

namespace kivo {

// The platform's share facility: hands a text and its subject to another program, anchored at a
// rectangle of the window. Desktop Qt has none; the default copies the text to the clipboard and
// says so.
class Share : public Facility<Share> {
public:
    // False when the text could not be handed on.
    virtual bool share(const QString& text, const QString& subject, const QRect& anchor) = 0;
    static std::unique_ptr<Share> createDefault();
};

// Records every share (tests).
class RecordingShare final : public Share {
public:
    struct Call {
        QString text;
        QString subject;
        QRect anchor;
    };
    bool share(const QString& text, const QString& subject, const QRect& anchor) override {
        calls.append({text, subject, anchor});
        return !failing;
    }
    QList<Call> calls;
    bool failing = false;
};

} // namespace kivo
