#include "app/BenchLatencyTest.h"
#include "app/ClientRoot.h"
#include "data/ControllerRegistry.h"
#ifdef KIVO_TEST_DRIVER
#include "app/TestDriver.h"
#endif
#include "shell/FrameMarks.h"
#include "shell/Startup.h"

int main(int argc, char** argv) {
    // The composition root: the areas above the shell join the start-up through it.
    kivo::ClientRoot root;
    // The tools that watch this start-up, each only when its variable is set.
    return kivo::runClient(argc, argv, root, [&root](kivo::AppStartup& startup) {
#ifdef KIVO_TEST_DRIVER
        kivo::installTestDriver(startup, kivo::registry());
#endif
        kivo::installFrameMarks(startup); // KIVO_BENCH_FRAMES: the start-up benchmarks' frame marks
        // KIVO_BENCH_LATENCY_TEST: the memory benchmark's test
        kivo::installBenchLatencyTest(startup, root);
    });
}
