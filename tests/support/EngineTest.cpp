// A fresh engine per test; the log is enabled and silent on the terminal.
#include "EngineTest.h"

namespace tarn_test {

// LogCapture copies each log message into a list under a mutex, and EngineTest surrounds it with
// an enabled log, a silent sink and a new engine.
LogCapture::LogCapture() {
  id_ = engine::EngineLog::AddListener([this](const std::string& text, const std::string&, engine::LogType type) {
    std::lock_guard lock(mutex_);
    lines_.push_back({type, text});
  });
}

LogCapture::~LogCapture() { engine::EngineLog::RemoveListener(id_); }

std::vector<LogLine> LogCapture::lines() const {
  // Returns a copy, so a caller can walk the lines while more arrive.
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(const std::string& fragment) const { return Count(fragment) > 0; }

size_t LogCapture::Count(const std::string& fragment) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (auto& l : lines_)
    if (l.text.find(fragment) != std::string::npos) n++;
  return n;
}

void LogCapture::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

EngineTest::EngineTest() {
  engine::EngineLog::SetEnabled(true);
  engine::EngineLog::SetSink([](engine::LogType, const std::string&) {});
  // Members are built before this body, so log_ already hears the engine start.
  engine_ = std::make_unique<engine::Engine>();
}

EngineTest::~EngineTest() {
  // Destroyed while log_ still listens.
  engine_.reset();
  engine::EngineLog::SetEnabled(true);
  engine::EngineLog::SetSink(nullptr);
}

}  // namespace tarn_test
