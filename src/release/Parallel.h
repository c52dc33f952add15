// ParallelFor: the packer's one way of using the cores. Tasks are claimed in
// index order from a shared counter, so a few large tasks and many small ones
// balance without a queue. A task must not throw: the packer's tasks record
// their failures as errors of their own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace TarnRelease {

// Threads to use when the caller says 0: every core.
inline unsigned DefaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

template <class Task>
void ParallelFor(std::size_t count, unsigned threads, Task&& task) {
  if (count == 0) return;
  if (threads == 0) threads = DefaultThreads();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}

}  // namespace TarnRelease
