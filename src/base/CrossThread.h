#pragma once

// A call queued from another thread to an object's thread, with the hand-off marked for
// ThreadSanitizer (base/Sanitizer.h): the queued event's order is Qt's and invisible to it.

#include "base/Sanitizer.h"

#include <QMetaObject>
#include <QObject>
#include <type_traits>
#include <utility>

namespace kivo {

namespace detail {

// Each construction takes its source's mark and marks the new object: the copy Qt's queued event
// holds is marked after all the posting thread wrote, and the receiving thread takes the mark
// before it reads it or copies it.
template <typename Fn> class PostedCall {
public:
    explicit PostedCall(Fn fn)
        : fn_(std::move(fn)) {
        sanitizer::handOff(this);
    }
    PostedCall(PostedCall&& other) noexcept(std::is_nothrow_move_constructible_v<Fn>)
        : fn_((sanitizer::takeOver(&other), std::move(other.fn_))) {
        sanitizer::handOff(this);
    }
    PostedCall(const PostedCall& other)
        : fn_((sanitizer::takeOver(&other), other.fn_)) {
        sanitizer::handOff(this);
    }
    // Destroyed where it ran, or unrun where it was made; either way after the mark.
    ~PostedCall() { sanitizer::takeOver(this); }
    PostedCall& operator=(const PostedCall&) = delete;
    PostedCall& operator=(PostedCall&&) = delete;

    // Qt may free the call on the posting thread after it ran here (the last reference to it is
    // dropped there): the run is marked for that destruction too.
    void operator()() {
        sanitizer::takeOver(this);
        fn_();
        sanitizer::handOff(this);
    }

private:
    Fn fn_;
};

} // namespace detail

// Runs fn on object's thread from its event loop; dropped if the object is gone by then.
template <typename Fn> void postTo(QObject* object, Fn fn) {
    QMetaObject::invokeMethod(object, detail::PostedCall<Fn>(std::move(fn)), Qt::QueuedConnection);
}

} // namespace kivo
