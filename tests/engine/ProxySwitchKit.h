#pragma once

#include "engine/CoreService.h"
#include "engine/SystemProxyCapture.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace kivo::test {

// A core's system-proxy switch whose steps a test puts in, before or after the core is built; the
// Windows steps until it does. The core owns it; the test keeps its address.
class StepProxySwitch final : public SystemProxySwitch {
public:
    using Step = std::function<QCoro::Task<>(CoreService&)>;
    struct Steps {
        Step enable;
        Step disable;
    };
    // An empty step keeps the one in place.
    void set(Steps steps) {
        if (steps.enable) steps_.enable = std::move(steps.enable);
        if (steps.disable) steps_.disable = std::move(steps.disable);
    }
    // The Windows steps again.
    void reset() { steps_ = windowsSteps(); }

    // Each call holds its own copy: a step put in meanwhile does not free the running one.
    QCoro::Task<> enable(CoreService& core) override {
        const Step step = steps_.enable;
        co_await step(core);
    }
    QCoro::Task<> disable(CoreService& core) override {
        const Step step = steps_.disable;
        co_await step(core);
    }

private:
    static Steps windowsSteps() {
        return {[](CoreService& s) -> QCoro::Task<> { co_await enableSystemProxy(s); },
                [](CoreService& s) -> QCoro::Task<> { co_await disableSystemProxy(s); }};
    }
    Steps steps_ = windowsSteps();
};

// A switch for a core built in a test, and the address the test keeps.
inline std::unique_ptr<SystemProxySwitch> stepSwitch(StepProxySwitch*& kept) {
    auto made = std::make_unique<StepProxySwitch>();
    kept = made.get();
    return made;
}

} // namespace kivo::test
