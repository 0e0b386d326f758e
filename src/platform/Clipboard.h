#pragma once

#include "platform/Facility.h"

#include <QString>

namespace kivo {

// The system clipboard, plain text only.
class Clipboard : public Facility<Clipboard> {
public:
    // False when the text could not be placed on the clipboard.
    virtual bool setText(const QString& text) = 0;
    virtual QString text() = 0;
    static std::unique_ptr<Clipboard> createDefault();
};

// An in-memory clipboard that can be told to fail (tests).
class MemoryClipboard final : public Clipboard {
public:
    bool setText(const QString& text) override {
        if (failing) return false;
        text_ = text;
        return true;
    }
    QString text() override { return text_; }
    bool failing = false;

private:
    QString text_;
};

} // namespace kivo
