// Cross-thread hand-off throughput: four producer threads post while the
// main thread drains, through the run loop and through the event bus, each
// beside a plain mutex-plus-deque queue doing the same hand-off in the same
// run (the baseline; the target is at least 0.8 of its throughput).
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Event.h"
#include "core/InstanceManager.h"
#include "core/Runloop.h"
#include "engine/Engine.h"
#include "engine/EngineLog.h"

namespace {

constexpr int kProducers = 4;
constexpr int kPerProducer = 25000;
constexpr long kTotal = long(kProducers) * kPerProducer;

std::atomic<long> g_handled{0};

// Starts the producers, drains on this thread until every item arrived.
void HandOff(benchmark::State& state, const std::function<void()>& post, const std::function<void()>& drain) {
  for (auto _ : state) {
    g_handled = 0;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&] {
        for (int i = 0; i < kPerProducer; ++i) post();
      });
    while (g_handled.load(std::memory_order_relaxed) < kTotal) drain();
    for (auto& t : producers) t.join();
  }
  state.SetItemsProcessed(state.iterations() * kTotal);
}

struct Counted : RunloopObserver {
  void Operate() override { g_handled.fetch_add(1, std::memory_order_relaxed); }
};

void BM_RunloopAdd(benchmark::State& state) {
  engine::EngineLog::SetEnabled(false);
  engine::Engine engine;
  auto* loop = InstanceManager::Runloop();
  (void)loop;
  HandOff(state, [] { Runloop::Add(std::make_unique<Counted>()); }, [&] { engine.Step(0.0f); });
}
BENCHMARK(BM_RunloopAdd)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Sink : TarnCore::Reflected<Sink> {
  static void RegisterMethods(TarnCore::MethodTable<Sink>& t) {
    t.Add("On", [](Sink&, const TarnCore::VariantList&) { g_handled.fetch_add(1, std::memory_order_relaxed); });
  }
};

void BM_EventFireOut(benchmark::State& state) {
  engine::EngineLog::SetEnabled(false);
  engine::Engine engine;
  auto sink = std::make_shared<Sink>();
  TarnCore::Event::registerOut("onEventBackFromServer", sink, "On");
  // Named once, as the game-server connection names its events: a literal
  // would build a temporary string on every firing.
  static const std::string kEvent = "onEventBackFromServer";
  HandOff(
      state,
      [] {
        TarnCore::Event::fireOut(kEvent,
                                 {TarnCore::Variant(1), TarnCore::Variant(0), TarnCore::Variant("{}")});
      },
      [] { TarnCore::Event::processOutEvents(); });
}
BENCHMARK(BM_EventFireOut)->UseRealTime()->Unit(benchmark::kMillisecond);

// The baselines: the same hand-offs through a mutex and a deque, with the
// same per-item allocation (a heap object, or an argument array).
void BM_MutexDequeObjects(benchmark::State& state) {
  std::mutex m;
  std::deque<std::unique_ptr<RunloopObserver>> q;
  HandOff(
      state,
      [&] {
        auto o = std::make_unique<Counted>();
        std::lock_guard lock(m);
        q.push_back(std::move(o));
      },
      [&] {
        for (;;) {
          std::unique_ptr<RunloopObserver> o;
          {
            std::lock_guard lock(m);
            if (q.empty()) return;
            o = std::move(q.front());
            q.pop_front();
          }
          o->Operate();
        }
      });
}
BENCHMARK(BM_MutexDequeObjects)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MutexDequeArgs(benchmark::State& state) {
  std::mutex m;
  std::deque<std::shared_ptr<const TarnCore::VariantList>> q;
  HandOff(
      state,
      [&] {
        auto args = std::make_shared<const TarnCore::VariantList>(
            TarnCore::VariantList{TarnCore::Variant(1), TarnCore::Variant(0), TarnCore::Variant("{}")});
        std::lock_guard lock(m);
        q.push_back(std::move(args));
      },
      [&] {
        std::deque<std::shared_ptr<const TarnCore::VariantList>> taken;
        {
          std::lock_guard lock(m);
          taken.swap(q);
        }
        for (auto& a : taken) {
          benchmark::DoNotOptimize(a->size());
          g_handled.fetch_add(1, std::memory_order_relaxed);
        }
      });
}
BENCHMARK(BM_MutexDequeArgs)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_AT_LEAST("BM_RunloopAdd/real_time", "BM_MutexDequeObjects/real_time", 0.8);
TARN_BENCH_AT_LEAST("BM_EventFireOut/real_time", "BM_MutexDequeArgs/real_time", 0.8);

BENCHMARK_MAIN();
