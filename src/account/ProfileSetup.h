#pragma once

// The entry through which the profile tab finds its controller (the composition root registers the
// lazy one).

#include "account/ProfilePageController.h"

#include <QObject>

namespace kivo {

// QML: ProfilePages.begin() gives the profile tab its controller: the registered one (the lazy
// entry creates it).
class ProfilePages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* begin() const;
};

} // namespace kivo
