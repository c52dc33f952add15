// What a benchmark program is judged by, stated once beside its benchmarks:
// each pair names the path measured, the baseline measured beside it in the
// same run, and the target their ratio must meet. `make bench` runs every
// program with repetitions and scripts/bench-table.py reads the pairs back
// from the program's JSON output (they travel in the run's context) and
// prints one table of them, with a Markdown copy and a bar chart.
//
//   TARN_BENCH_AT_MOST("BM_CheckManifestStep", "BM_RapidJsonParseBoth", 1.3);
//       the path takes at most 1.3 times the baseline's time;
//   TARN_BENCH_AT_LEAST("BM_Download/iterations:1/real_time", "BM_Curl/iterations:1/real_time", 1.0);
//       it gets through at least 1.0 times the baseline's work in the same
//       time (the baseline's time over its own);
//   TARN_BENCH_RATIO("BM_OpenAndIndexPackage", "BM_LibzipOpenAlone");
//       the time ratio is reported, with no target (none was set);
//   TARN_BENCH_WITHIN("BM_DownloadPeakMemory/...", "peak_above_idle_MiB", 64);
//       the benchmark's counter (its median) is at most the allowance; the
//       table shows it as a share of the allowance.
//
// Names are the benchmarks' full names as --benchmark_list_tests prints
// them (arguments and options included). A ratio is of the medians of the
// repetitions' real time, per iteration: a pair must do the same work per
// iteration on both sides.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace tarn_bench {

struct Pair {
  Pair(const char* measured, const char* baseline, const char* op, double target) {
    benchmark::AddCustomContext(std::string("tarn.pair ") + measured + " | " + baseline,
                                std::string(op) + " " + std::to_string(target));
  }
};

// The smoke run of CI (scripts/bench-smoke.py) sets TARN_BENCH_SMOKE: it
// shows that every program still runs, not how fast, so a program then
// builds its smallest fixture (SmokeOr) and a benchmark with a fixed
// iteration count runs once (Iterations). Read at static initialisation,
// where the benchmarks are registered.
inline bool Smoke() {
  static const bool on = std::getenv("TARN_BENCH_SMOKE") != nullptr;
  return on;
}
template <class T>
T SmokeOr(T smoke, T full) { return Smoke() ? smoke : full; }
inline int Iterations(int full) { return Smoke() ? 1 : full; }

struct Limit {
  Limit(const char* measured, const char* counter, double allowance) {
    benchmark::AddCustomContext(std::string("tarn.limit ") + measured + " | " + counter, std::to_string(allowance));
  }
};

}  // namespace tarn_bench

#define TARN_BENCH_JOIN2(a, b) a##b
#define TARN_BENCH_JOIN(a, b) TARN_BENCH_JOIN2(a, b)
#define TARN_BENCH_PAIR(measured, baseline, op, target) \
  static const ::tarn_bench::Pair TARN_BENCH_JOIN(tarn_bench_pair_, __LINE__)(measured, baseline, op, target)
#define TARN_BENCH_AT_MOST(measured, baseline, target) TARN_BENCH_PAIR(measured, baseline, "<=", target)
#define TARN_BENCH_AT_LEAST(measured, baseline, target) TARN_BENCH_PAIR(measured, baseline, ">=", target)
#define TARN_BENCH_RATIO(measured, baseline) TARN_BENCH_PAIR(measured, baseline, "", 0)
#define TARN_BENCH_WITHIN(measured, counter, allowance) \
  static const ::tarn_bench::Limit TARN_BENCH_JOIN(tarn_bench_limit_, __LINE__)(measured, counter, allowance)
