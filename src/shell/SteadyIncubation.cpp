#include "shell/SteadyIncubation.h"

#include <QQmlEngine>
#include <QTimerEvent>

namespace kivo {

SteadyIncubation::SteadyIncubation(QObject* parent)
    : QObject(parent) {}

void SteadyIncubation::install(QQmlEngine& engine) {
    // The engine forgets a controller that ends before it (the base class's destructor).
    engine.setIncubationController(new SteadyIncubation(&engine));
}

void SteadyIncubation::incubatingObjectCountChanged(int count) {
    // A zero timer: the next slice comes on the loop's next turn, after what is waiting by then.
    if (count > 0 && !turn_.isActive()) turn_.start(0, this);
    else if (count == 0) turn_.stop();
}

void SteadyIncubation::timerEvent(QTimerEvent* event) {
    if (event->timerId() != turn_.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    if (incubatingObjectCount() == 0) {
        turn_.stop();
        return;
    }
    ++slices_;
    incubateFor(kSliceMs);
    if (incubatingObjectCount() == 0) turn_.stop();
}

} // namespace kivo
