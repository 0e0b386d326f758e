#pragma once

#include "platform/Facility.h"

#include <QString>

namespace kivo {

// Opens a file (the downloaded installer) as a double click would: Windows through the shell
// (ShellExecuteW), elsewhere through the desktop's opener.
class ShellOpen : public Facility<ShellOpen> {
public:
    // False, with a reason in `error`, when the file could not be opened.
    virtual bool open(const QString& path, QString* error = nullptr) = 0;
    static std::unique_ptr<ShellOpen> createDefault();
};

} // namespace kivo
