// bench_profile_rewrite [--benchmark_...]: the profile rewrite of an update (the clones and the rule
// rewrite, from one reading of the text) on the 5,000-proxy, 50-group profile, against the time
// yaml-cpp needs only to parse the text and emit it again; the two steps one after the other beside
// them. The goal: the rewrite costs at most 0.8 times that parse and emit. The ratio is printed at
// the end.

#include "LargeProfile.h"
#include "engine/ProfileRewrite.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <vector>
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

const QString& marker() {
    static const QString text = QStringLiteral("⚡优化线路");
    return text;
}

std::string rewrite(const std::string& text) {
    return kivo::rewriteProfile(text, optimizedIps(), marker());
}

std::string inTwoSteps(const std::string& text) {
    return kivo::inlineRuleSets(kivo::withOptimizedNodes(text, optimizedIps(), marker()));
}

void BM_YamlCppParseAndEmit(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAndEmit(profileText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(profileText().size()));
}
BENCHMARK(BM_YamlCppParseAndEmit)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_RewriteProfile(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(rewrite(profileText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(profileText().size()));
}
BENCHMARK(BM_RewriteProfile)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// What the rewrite replaces: the clones written out, read again for the rules.
void BM_ClonesThenInlineRules(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(inTwoSteps(profileText()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(profileText().size()));
}
BENCHMARK(BM_ClonesThenInlineRules)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
    std::printf("rewrite / parse-and-emit (median of 9 alternating rounds): %.2f (goal: at most 0.80)\n",
                ratio);
    return 0;
}
