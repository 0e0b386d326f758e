#pragma once

namespace kivo {

class AppStartup;
class ClientRoot;

// For the tab benchmark: with KIVO_BENCH_TABS set, 2 s after the tab frame is up the client opens
// the nodes tab, scrolls its group panels down and back, runs its latency test, then switches to
// the other tabs one by one, printing frame marks: "nodes-open" (ms from the switch to the first
// frame with the groups shown), "stall-<part>" and "stall-own-<part>" for each part (tab1,
// nodes-scroll, nodes-latency, tab2, tab3, tab0: the UI thread's longest stall, and its own
// processor time in one stall), "latency-tested" and "tabs-done". Without the variable nothing is
// added.
void installBenchTabs(AppStartup& startup, const ClientRoot& root);

} // namespace kivo
