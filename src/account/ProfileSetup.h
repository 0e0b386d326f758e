#pragma once

// The profile tab's part of the composition: its lazy page controller and the entry through which
// the tab finds it.

#include "account/ProfilePageController.h"

#include <QObject>

namespace kivo {

// Registers the lazy ProfilePageController. Call once before the start-up runs.
void installProfileArea();

// QML: ProfilePages.begin() gives the profile tab its controller: the registered one (the lazy
// entry creates it), else a new one registered now.
class ProfilePages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* begin() const;
};

} // namespace kivo
