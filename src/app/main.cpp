#include "app/BenchLatencyTest.h"
#include "app/ClientRoot.h"
#ifdef KIVO_TEST_DRIVER
#include "app/TestDriver.h"
#endif
#include "shell/FrameMarks.h"
#include "shell/Startup.h"

#include <QtQml/QQmlExtensionPlugin>

// The app's QML module is linked in statically.
Q_IMPORT_QML_PLUGIN(KivoVPNPlugin)

int main(int argc, char** argv) {
    // The composition root: the areas above the shell join the start-up through it.
    kivo::ClientRoot root;
#ifdef KIVO_TEST_DRIVER
    kivo::installTestDriver();
#endif
    kivo::installFrameMarks(); // only with KIVO_BENCH_FRAMES: the start-up benchmarks' frame marks
    kivo::installBenchLatencyTest(); // only with KIVO_BENCH_LATENCY_TEST: the memory benchmark's test
    return kivo::runClient(argc, argv, root);
}
