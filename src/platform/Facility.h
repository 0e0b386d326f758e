#pragma once

#include <memory>

namespace kivo {

// One slot per platform facility: the default implementation for this platform is created on first
// use; tests and the demo install another. Each interface I declares `static std::unique_ptr<I>
// createDefault();`.
template <class I> class Facility {
public:
    virtual ~Facility() = default;
    static I& get() {
        auto& p = slot();
        if (!p) p = I::createDefault();
        return *p;
    }
    // Installing null ends the current one; the next get() creates the default again.
    static void install(std::unique_ptr<I> impl) { slot() = std::move(impl); }
    static bool installed() { return slot() != nullptr; }

private:
    static std::unique_ptr<I>& slot() {
        static std::unique_ptr<I> p;
        return p;
    }
};

} // namespace kivo
