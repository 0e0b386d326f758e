#pragma once

#include "platform/Facility.h"

class QWindow;

namespace kivo {

// Window features Qt does not offer portably. Windows: the taskbar button is removed through the
// shell's taskbar list. Elsewhere the request is remembered on the window (property "skipTaskbar").
class WindowControl : public Facility<WindowControl> {
public:
    virtual void setSkipTaskbar(QWindow* window, bool skip) = 0;
    static std::unique_ptr<WindowControl> createDefault();
};

} // namespace kivo
