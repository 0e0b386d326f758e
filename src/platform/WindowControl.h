#pragma once

#include "platform/Facility.h"

class QWindow;

namespace kivo {

// Window features Qt does not offer portably. Windows: a window without a taskbar button is a tool
// window, a style that stays with it through every show. Elsewhere the request is remembered on the
// window (property "skipTaskbar"), as it is on Windows too.
class WindowControl : public Facility<WindowControl> {
public:
    virtual void setSkipTaskbar(QWindow* window, bool skip) = 0;
    static std::unique_ptr<WindowControl> createDefault();
};

} // namespace kivo
