// bench_profile_rewrite [--benchmark_...]: the clones and the rule rewrite of the 5,000-proxy, 50-group
// profile against the time yaml-cpp needs only to parse the text and emit it again. The goal: the
// rewrite costs at most 1.5 times that parse and emit. The ratio is printed at the end.

#include "LargeProfile.h"
#include "engine/ProfileRewrite.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <yaml-cpp/yaml.h>

namespace {

const std::string& profileText() {
    static const std::string text = devbackend::largeProfileText();
    return text;
}

const QList<kivo::OptimizedIp>& optimizedIps() {
    static const QList<kivo::OptimizedIp> ips = {
        {QStringLiteral("HK"), QStringLiteral("1.2.3.4")},
        {QStringLiteral("JP"), QStringLiteral("5.6.7.8")},
        {QStringLiteral("SG"), QStringLiteral("9.10.11.12")},
        {QStringLiteral("US"), QStringLiteral("13.14.15.16")},
        {QStringLiteral("TW"), QStringLiteral("17.18.19.20")},
    };
    return ips;
}

std::string parseAndEmit(const std::string& text) {
    const YAML::Node root = YAML::Load(text);
    YAML::Emitter out;
    out.SetIndent(2);
    out << root;
    return out.c_str();
}

std::string rewrite(const std::string& text) {
    const std::string injected = kivo::withOptimizedNodes(text, optimizedIps(), QStringLiteral("⚡优化线路"));
    return kivo::inlineRuleSets(injected);
}

void BM_YamlCppParseAndEmit(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAndEmit(profileText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(profileText().size()));
}
BENCHMARK(BM_YamlCppParseAndEmit)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_InjectThenInlineRules(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rewrite(profileText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(profileText().size()));
}
BENCHMARK(BM_InjectThenInlineRules)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Alternating runs of both, so a slower moment of the machine hits both alike.
double medianRatio(int rounds) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        const auto a = Clock::now();
        benchmark::DoNotOptimize(parseAndEmit(profileText()));
        const auto b = Clock::now();
        benchmark::DoNotOptimize(rewrite(profileText()));
        const auto c = Clock::now();
        ratios.push_back(std::chrono::duration<double>(c - b).count() /
                         std::chrono::duration<double>(b - a).count());
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("profile: %zu bytes, 5000 proxies, 50 groups\n", profileText().size());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ratio = medianRatio(9);
    std::printf("rewrite / parse-and-emit (median of 9 alternating rounds): %.2f (goal: at most 1.50)\n",
                ratio);
    return 0;
}
