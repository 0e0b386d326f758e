#pragma once

#include <QObject>

namespace kivo {

// Turns a close request of the window into a hide: the program lives on in the tray and ends only
// through its quit actions, which switch it off first.
class CloseToHide : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool enabled = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kivo
