// Linked into the tests of the ThreadSanitizer build only. The sanitizer's clone interceptor (clang
// 14 and 16 alike) fails a check of its own and ends the process at every vfork-style clone, which is
// how QProcess starts a child; its interceptor is a weak symbol, so this one takes its place and goes
// straight to libc. The child only runs Qt's uninstrumented code until its exec.
#include <cstdarg>
#include <dlfcn.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list more;
    va_start(more, arg);
    auto* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    auto* childTid = va_arg(more, pid_t*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto libcClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return libcClone(fn, stack, flags, arg, parentTid, tls, childTid);
}
