#pragma once

namespace kivo {

class AppStartup;
class ClientRoot;

// For the memory benchmark: with KIVO_BENCH_LATENCY_TEST set, once the tab frame is up the client
// opens the nodes tab, presses its latency test as a person would, and prints the frame mark
// "frame latency-tested <ms since exec>" when the test has ended. Without the variable nothing
// is added.
void installBenchLatencyTest(AppStartup& startup, const ClientRoot& root);

} // namespace kivo
