#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QQmlIncubationController>

class QQmlEngine;

namespace kivo {

// Drives what QML makes asynchronously (a tab page first shown by a slide, the rows a list makes
// inside it) on the UI thread in short slices, one per turn of the event loop, so the frames, the
// input and the timers of the slide come between them. A page is never finished in one go: the
// slide's end does not wait for it, and nor does anything else.
class SteadyIncubation : public QObject, public QQmlIncubationController {
public:
    // A slice's length: two of them and a frame drawn by the software renderer fit in 16 ms.
    static constexpr int kSliceMs = 6;

    explicit SteadyIncubation(QObject* parent = nullptr);
    // Makes one the engine's controller, owned by the engine.
    static void install(QQmlEngine& engine);

    // The slices run so far: how many turns the objects made so far took.
    int slices() const { return slices_; }

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer turn_;
    int slices_ = 0;
};

} // namespace kivo
