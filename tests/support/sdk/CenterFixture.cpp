// The shared fixture of the bridge tests.
#include "CenterFixture.h"

#include <cstdlib>

#include "core/InstanceManager.h"
#include "core/Runloop.h"

namespace sdk_test {

// Steers the native library through its control functions and reads back what the bridge did. Fire
// queues a callback, Flush waits for the library's thread to deliver it, and Deliver adds the
// frame in which the run loop handles it. Texts from the library pass through Take, and Journal
// returns the calls made since a remembered position.
std::optional<std::string> Take(char* text) { return TarnCore::SDKHelper::TakeText(text); }

rapidjson::Document Json(char* text) {
  rapidjson::Document document;
  std::optional<std::string> json = Take(text);
  EXPECT_TRUE(json.has_value()) << "no read-back";
  // A missing text is parsed as "null", so the test is marked failed but the caller still gets a
  // valid document.
  document.Parse(json.value_or("null").c_str());
  EXPECT_FALSE(document.HasParseError());
  return document;
}

// A missing description prints as absent and an empty one as a pair of quotes, so the two differ.
std::string Describe(const std::optional<Error>& error) {
  if (!error) return "absent";
  return "domain " + std::to_string(error->Domain()) + " code " + std::to_string(error->Code()) + " native " +
         std::to_string(error->NativeCode()) + " description " +
         (error->Description() ? "\"" + *error->Description() + "\"" : std::string("absent"));
}

SdkTest::SdkTest() {
  VCONTROL(vantcore_control_reset)();
  InstanceManager::Runloop();  // start-up creates it before any service
}

SdkTest::~SdkTest() {
  // Nothing may call back into a run loop that is going away.
  VCONTROL(vantcore_control_flush)(5000);
  VCONTROL(vantcore_control_reset)();
}

void SdkTest::Fire(const char* callback, int32_t code1, int32_t code2, const char* text1, const char* text2) {
  ASSERT_EQ(VCONTROL(vantcore_control_fire)(callback, code1, code2, text1, text2), 1) << callback;
}

void SdkTest::Flush() { ASSERT_EQ(VCONTROL(vantcore_control_flush)(5000), 1) << "library callbacks still pending"; }

void SdkTest::Deliver() {
  // A fatal failure in Flush leaves only Flush, so the frame below still runs.
  Flush();
  Frame();
}

std::vector<rapidjson::Document> SdkTest::Journal() {
  rapidjson::Document journal = Json(VCONTROL(vantcore_control_journal)());
  std::vector<rapidjson::Document> calls;
  if (!journal.IsArray()) return calls;
  for (rapidjson::SizeType i = m_journalStart; i < journal.Size(); ++i) {
    calls.emplace_back();
    // The copy uses the new document's own allocator, because the journal's memory is gone once
    // this method returns.
    calls.back().CopyFrom(journal[i], calls.back().GetAllocator());
  }
  return calls;
}

std::vector<std::string> SdkTest::JournalFunctions() {
  std::vector<std::string> functions;
  for (const auto& call : Journal()) functions.push_back(call["function"].GetString());
  return functions;
}

void SdkTest::ClearJournal() {
  rapidjson::Document journal = Json(VCONTROL(vantcore_control_journal)());
  // The library's journal is not emptied, only its length noted: after 3 calls, Journal starts at
  // index 3.
  m_journalStart = journal.IsArray() ? journal.Size() : 0;
}

std::vector<std::string> SdkTest::Warnings() const {
  std::vector<std::string> warnings;
  // Keeps the log's order and skips every type but Warning, errors included.
  for (const auto& line : log_.lines())
    if (line.type == engine::LogType::Warning) warnings.push_back(line.text);
  return warnings;
}

}  // namespace sdk_test
