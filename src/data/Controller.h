#pragma once

#include <QObject>

namespace kivo {

// Base of every controller: a state holder with a start hook (run when it is registered), a close
// hook (run when it is removed) and a reset to its initial values.
class Controller : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void onStart() {}
    virtual void onClose() {}
    virtual void reset() {}
};

} // namespace kivo
