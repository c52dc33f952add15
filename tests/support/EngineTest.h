// Test support: a fresh engine on a temporary device for each test, and a
// capture of what the engine log writes.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/EngineLog.h"

namespace tarn_test {

struct LogLine {
  engine::LogType type;
  std::string text;
};

// Collects every message the engine log hands to its listeners.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogLine> lines() const;
  bool Contains(const std::string& fragment) const;
  size_t Count(const std::string& fragment) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
  int id_;
};

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;
  void Frame(float dt = 1.0f / 60) { engine_->Step(dt); }
  void Frames(int n, float dt = 1.0f / 60) { engine_->StepFrames(n, dt); }

  std::unique_ptr<engine::Engine> engine_;
  LogCapture log_;
};

}  // namespace tarn_test
