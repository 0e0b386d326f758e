#pragma once

#include <QObject>

#include <utility>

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

    // True while reset() runs. Views still see every change, but workers set up with ever() do not:
    // a reset must never make a save-on-change worker write a value back into a store that the
    // sign-out has just cleared.
    bool resetting() const { return resetting_; }

    // Runs `fn` on every change that `signal` reports, except those a reset makes.
    template <class C, class Signal, class Fn>
    static QMetaObject::Connection ever(C* controller, Signal signal, QObject* context, Fn fn) {
        return QObject::connect(controller, signal, context, [controller, fn = std::move(fn)] {
            if (!controller->resetting()) fn();
        });
    }

protected:
    // Marks a reset for its scope.
    class ResetScope {
    public:
        explicit ResetScope(Controller* c) : c_(c), was_(std::exchange(c->resetting_, true)) {}
        ~ResetScope() { c_->resetting_ = was_; }
        ResetScope(const ResetScope&) = delete;
        ResetScope& operator=(const ResetScope&) = delete;

    private:
        Controller* c_;
        bool was_;
    };

private:
    bool resetting_ = false;
};

} // namespace kivo
