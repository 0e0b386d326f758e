#pragma once

// ThreadSanitizer sees only what instrumented code does. Qt is not built with it, so the order Qt
// gives a hand-off between threads (a pool's queue, a future's state, a queued call's event) is
// invisible, and our writes before it and reads after it look like races. These marks tell the
// sanitizer the order Qt already guarantees; outside the sanitizer build they are nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIVO_THREAD_SANITIZER 1
#endif
#endif
#if !defined(KIVO_THREAD_SANITIZER) && defined(__SANITIZE_THREAD__)
#define KIVO_THREAD_SANITIZER 1
#endif

#if defined(KIVO_THREAD_SANITIZER)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace kivo::sanitizer {

#if defined(KIVO_THREAD_SANITIZER)
inline constexpr bool kThreadSanitizer = true;
// How much slower instrumented code runs, for the guards that end a hung wait in tests.
inline constexpr int kInstrumentedSlowdown = 10;
#else
inline constexpr bool kThreadSanitizer = false;
inline constexpr int kInstrumentedSlowdown = 1;
#endif

// Everything this thread did before handOff(key) is seen by a thread after its takeOver(key).
inline void handOff([[maybe_unused]] const void* key) {
#if defined(KIVO_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void takeOver([[maybe_unused]] const void* key) {
#if defined(KIVO_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

} // namespace kivo::sanitizer
