// Cost of one timer-service update with N active timers, beside a bare loop
// doing the same per-timer arithmetic over a plain array (the baseline), so
// the service's own overhead reads as a ratio; running N from 1,000 to
// 100,000 shows the growth (linear: the per-timer cost stays flat).
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <vector>

#include "core/GameTimers.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"

namespace {

struct Target {
  long fired = 0;
  void Tick(const TarnCore::Variant&) { fired++; }
};

void BM_UpdateTimers(benchmark::State& state) {
  engine::EngineLog::SetEnabled(false);
  engine::Engine engine;
  auto& timers = TarnCore::GameTimers::inst();
  const int n = static_cast<int>(state.range(0));
  std::vector<Target> targets(n);
  for (auto& t : targets) timers.Add(0.05f, 0, TarnCore::TimerCallback::Of(&t, &Target::Tick));
  engine.Step(0.0f);  // adopt
  for (auto _ : state) engine.Step(0.016f);  // the timer engine is the only component
  state.SetItemsProcessed(state.iterations() * n);
  benchmark::DoNotOptimize(targets.data());
}
BENCHMARK(BM_UpdateTimers)->Arg(1000)->Arg(10000)->Arg(100000);

// The baseline: the same accumulate-compare-fire work over a flat array.
void BM_BareTimerLoop(benchmark::State& state) {
  struct Raw {
    float interval = 0.05f, elapsed = 0;
    int repeat = 0;
    Target* target;
  };
  const int n = static_cast<int>(state.range(0));
  std::vector<Target> targets(n);
  std::vector<Raw> raw(n);
  for (int i = 0; i < n; ++i) raw[i].target = &targets[i];
  for (auto _ : state) {
    for (auto& t : raw) {
      t.elapsed += 0.016f;
      if (t.elapsed < t.interval) continue;
      t.elapsed -= t.interval;
      if (t.elapsed < 0 || t.elapsed > 0.03f) t.elapsed = 0;
      t.target->Tick({});
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BareTimerLoop)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_RATIO("BM_UpdateTimers/1000", "BM_BareTimerLoop/1000");
TARN_BENCH_RATIO("BM_UpdateTimers/10000", "BM_BareTimerLoop/10000");
TARN_BENCH_RATIO("BM_UpdateTimers/100000", "BM_BareTimerLoop/100000");

BENCHMARK_MAIN();
