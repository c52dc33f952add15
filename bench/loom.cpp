// Overhead of LoomManager.RunAsync per action, beside posting the same
// action to a bare Asio thread pool of the same size (the baseline). Actions
// go out in waves of at most the cap, so the cap's 1 ms back-off (which only
// bites when more than 32 actions are outstanding) does not hide the cost.
#include <benchmark/benchmark.h>

#include "BenchPairs.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <thread>

#include "core/LoomManager.h"

namespace {

constexpr int kWaves = 300;
const int kWave = TarnCore::LoomManager::maxThreads;
const int kActions = kWaves * kWave;

void WaitFor(std::atomic<int>& done, int n) {
  while (done.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

void BM_RunAsync(benchmark::State& state) {
  std::atomic<int> done{0};
  for (auto _ : state) {
    done = 0;
    for (int w = 1; w <= kWaves; ++w) {
      for (int i = 0; i < kWave; ++i)
        TarnCore::LoomManager::RunAsync([&] { done.fetch_add(1, std::memory_order_release); });
      WaitFor(done, w * kWave);
      while (TarnCore::LoomManager::numThreads.load() > 0) std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(state.iterations() * kActions);
}
BENCHMARK(BM_RunAsync)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareThreadPool(benchmark::State& state) {
  asio::thread_pool pool(static_cast<size_t>(TarnCore::LoomManager::maxThreads));
  std::atomic<int> done{0};
  for (auto _ : state) {
    done = 0;
    for (int w = 1; w <= kWaves; ++w) {
      for (int i = 0; i < kWave; ++i) asio::post(pool, [&] { done.fetch_add(1, std::memory_order_release); });
      WaitFor(done, w * kWave);
    }
  }
  state.SetItemsProcessed(state.iterations() * kActions);
  pool.join();
}
BENCHMARK(BM_BareThreadPool)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The pairs `make bench` judges this program by (bench/BenchPairs.h).
TARN_BENCH_RATIO("BM_RunAsync/real_time", "BM_BareThreadPool/real_time");

BENCHMARK_MAIN();
