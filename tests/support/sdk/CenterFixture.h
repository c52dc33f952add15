// What the bridge tests share: a fresh engine with its run loop, the real
// libvantcore.so reset around each test, its control interface found in the
// same loaded library the bridge talks to, and helpers that let the library's
// callback thread deliver and the main thread drain.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "EngineTest.h"
#include "VantcoreControl.h"
#include "core/Error.h"
#include "sdk/SDKHelper.h"
#include "vantcore/vantcore_control.h"

namespace sdk_test {

// Copies and frees a text the control interface returned.
std::optional<std::string> Take(char* text);
// Parses a JSON read-back of the control interface and frees it.
rapidjson::Document Json(char* text);

// An Error as a comparable line, or "absent".
std::string Describe(const std::optional<Error>& error);

class SdkTest : public tarn_test::EngineTest {
 protected:
  SdkTest();
  ~SdkTest() override;

  // Queues a callback in the library (as vantcore_control_fire) and fails
  // the test when it is not registered.
  void Fire(const char* callback, int32_t code1 = 0, int32_t code2 = 0, const char* text1 = nullptr,
            const char* text2 = nullptr);
  // Waits until the library's callback thread has delivered everything.
  void Flush();
  // Flush, then one frame: the run loop drains what the callbacks posted.
  void Deliver();
  // The service calls since the last ClearJournal, in order, as the journal
  // read-back lists them ({"function", "args"}).
  std::vector<rapidjson::Document> Journal();
  // Their function names.
  std::vector<std::string> JournalFunctions();
  void ClearJournal();
  // Warnings written to the engine log.
  std::vector<std::string> Warnings() const;

 private:
  size_t m_journalStart = 0;
};

}  // namespace sdk_test
