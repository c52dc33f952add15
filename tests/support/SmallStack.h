// Runs a function on a thread with a small stack, as phones give their
// worker threads: code that recurses once per level of its input overflows
// it (and the test program dies) where a bounded walk finishes.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace tarn_test {

// Sanitized builds (make check-asan, make check-tsan) give every frame red
// zones and bookkeeping, several times its plain size.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kFrameScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kFrameScale = 4;
#else
inline constexpr std::size_t kFrameScale = 1;
#endif
#else
inline constexpr std::size_t kFrameScale = 1;
#endif

inline constexpr std::size_t kPhoneThreadStack = 128 * 1024 * kFrameScale;

inline void RunOnSmallStack(const std::function<void()>& fn, std::size_t stackBytes = kPhoneThreadStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("RunOnSmallStack: cannot start the thread");
  pthread_join(thread, nullptr);
}

}  // namespace tarn_test
