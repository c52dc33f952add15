// GameVoice against the real libvantcore.so: operations checked on what the
// library's journal received, callbacks fired from the library's own thread
// and delivered through the run loop to the handlers on the main thread.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "EngineTest.h"
#include "VantcoreControl.h"
#include "core/InstanceManager.h"
#include "core/Runloop.h"
#include "sdk/GameVoice.h"
#include "sdk/SDKCenter.h"
#include "sdk/SDKHelper.h"
#include "vantcore/vantcore_control.h"

namespace {

using TarnCore::GameVoice;
using TarnCore::SDKCenter;
using TarnCore::SDKHelper;

// Drives a GameVoice in both directions. Calls made on it are read back from the library's journal
// as name[args] strings, while events start in Fire, pass through the library's thread and the run
// loop, and end in handlers that append lines to got. A flush must come before the frame: the
// first lets the library finish its callbacks, the second runs the handlers, and between them
// nothing may have been delivered. Outcomes and answers can also be forced through the library's
// control functions, which the fixture resets around each test.
std::string Q(const std::string& text) { return "\"" + text + "\""; }

class GameVoiceTest : public tarn_test::EngineTest {
 protected:
  void SetUp() override {
    // The reset comes before the voice is fetched, so the calls made while it is constructed stay
    // in the journal, where the first test looks for them.
    VCONTROL(vantcore_control_reset)();
    loop = InstanceManager::Runloop();
    voice = SDKCenter::GetGameVoice();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // null voice.
    ASSERT_NE(voice, nullptr);
  }
  void TearDown() override {
    // Callbacks still under way get the chance to finish before the library's state is reset. The
    // engine is still alive here, because the base class destroys it only after TearDown.
    VCONTROL(vantcore_control_flush)(5000);
    VCONTROL(vantcore_control_reset)();
  }

  // Lets the library's callback thread finish, then runs one frame.
  void Deliver() {
    // A failed assertion returns from this helper only, not from the test: the frame is skipped
    // and the test's own expectations on got then fail as well.
    ASSERT_EQ(VCONTROL(vantcore_control_flush)(5000), 1);
    Frame();
  }
  // The two codes and two texts are generic slots whose meaning depends on the callback. For a
  // join, code2 is the member; for stream speech to text it is the error. Slots a callback has no
  // use for are passed as 0 or nullptr.
  void Fire(const char* callback, int32_t code1, int32_t code2, const char* text1, const char* text2) {
    ASSERT_EQ(VCONTROL(vantcore_control_fire)(callback, code1, code2, text1, text2), 1) << callback;
  }
  // The journal's last call of `function` as "name[args]".
  std::string LastCall(const std::string& function) {
    // The journal comes as a malloc'd string that the caller must free. Parse copies the strings
    // it needs into the document, so freeing the text right afterwards leaves doc valid.
    char* json = VCONTROL(vantcore_control_journal)();
    rapidjson::Document doc;
    doc.Parse(json);
    std::free(json);
    std::string found;
    // There is no break on a match: each later call overwrites found, which leaves the last one. A
    // function that was never called gives an empty string.
    for (const auto& call : doc.GetArray()) {
      if (call["function"].GetString() != function) continue;
      rapidjson::StringBuffer text;
      rapidjson::Writer<rapidjson::StringBuffer> writer(text);
      // The writer adds no spaces, so the expected strings must be compact too, as in
      // ["id-9",5000,2].
      call["args"].Accept(writer);
      found = function + text.GetString();
    }
    return found;
  }
  // Records a handler call with the thread it ran on.
  void Record(std::string line) {
    // A wrong thread changes the recorded line instead of failing here, so the comparison of got
    // reports both what ran and where.
    if (std::this_thread::get_id() != mainThread) line += " (off the main thread)";
    got.push_back(std::move(line));
  }

  Runloop* loop = nullptr;
  GameVoice* voice = nullptr;
  // Taken when the fixture is constructed, on the same thread that later runs the test body and
  // its frames.
  std::thread::id mainThread = std::this_thread::get_id();
  // Lines in the order the handlers ran. No lock guards it, because the handlers are expected on
  // the main thread, where the test reads it.
  std::vector<std::string> got;
};

TEST_F(GameVoiceTest, EveryOperationReachesTheLibraryWithItsArgumentsUnchanged) {
  struct Case {
    std::function<void()> call;
    std::string expected;
  };
  // The cases run in order on one voice, so recording starts before it stops and the team room is
  // joined before it is quit. Return values are ignored; only the journal counts. Values are
  // expected in the form the library receives: true becomes 1 and HighQuality becomes 4.
  const Case cases[] = {
      {[&] { voice->SetOpenId("open-1"); }, "CGameVoiceSetOpenId[\"open-1\"]"},
      {[&] { voice->Prepare(); }, "CGameVoicePrepare[]"},
      {[&] { voice->ApplyMessageKey(6000); }, "CGameVoiceApplyMessageKey[6000]"},
      {[&] { voice->SetMaxMessageLength(15000); }, "CGameVoiceSetMaxMessageLength[15000]"},
      {[&] { voice->StartRecording("rec/a.amr"); }, "CGameVoiceStartRecording[\"rec/a.amr\"]"},
      {[&] { voice->StopRecording(); }, "CGameVoiceStopRecording[]"},
      {[&] { voice->UploadRecordedFile("rec/a.amr", 3000); }, "CGameVoiceUploadRecordedFile[\"rec/a.amr\",3000]"},
      {[&] { voice->DownloadRecordedFile("id-9", "rec/b.amr", 4000); },
       "CGameVoiceDownloadRecordedFile[\"id-9\",\"rec/b.amr\",4000]"},
      {[&] { voice->PlayRecordedFile("rec/b.amr"); }, "CGameVoicePlayRecordedFile[\"rec/b.amr\"]"},
      {[&] { voice->StopPlayFile(); }, "CGameVoiceStopPlayFile[]"},
      {[&] { voice->SpeechToText("id-9", 5000, 2); }, "CGameVoiceSpeechToText[\"id-9\",5000,2]"},
      {[&] { voice->JoinTeamRoom("team", 100); }, "CGameVoiceJoinTeamRoom[\"team\",100]"},
      {[&] { voice->JoinNationalRoom("nation", 200); }, "CGameVoiceJoinNationalRoom[\"nation\",200]"},
      {[&] { voice->JoinFMRoom("fm", 300); }, "CGameVoiceJoinFMRoom[\"fm\",300]"},
      {[&] { voice->QuitRoom("team", 400); }, "CGameVoiceQuitRoom[\"team\",400]"},
      {[&] { voice->SetMode(TarnCore::GameVoiceMode::HighQuality); }, "CGameVoiceSetMode[4]"},
      {[&] { voice->GetMicLevel(true); }, "CGameVoiceGetMicLevel[1]"},
      {[&] { voice->GetMicLevel(false); }, "CGameVoiceGetMicLevel[0]"},
      {[&] { voice->GetSpeakerLevel(); }, "CGameVoiceGetSpeakerLevel[]"},
      {[&] { voice->SetSpeakerVolume(70); }, "CGameVoiceSetSpeakerVolume[70]"},
      {[&] { voice->TestMic(); }, "CGameVoiceTestMic[]"},
      {[&] { voice->OpenMic(); }, "CGameVoiceOpenMic[]"},
      {[&] { voice->CloseMic(); }, "CGameVoiceCloseMic[]"},
      {[&] { voice->OpenSpeaker(); }, "CGameVoiceOpenSpeaker[]"},
      {[&] { voice->CloseSpeaker(); }, "CGameVoiceCloseSpeaker[]"},
  };
  for (const Case& c : cases) {
    c.call();
    // The function name is the part of expected before the bracket, so "CGameVoiceSetMode[4]"
    // looks up CGameVoiceSetMode. Checking right after each call keeps the two GetMicLevel cases
    // apart, since the lookup sees only the latest one.
    EXPECT_EQ(LastCall(c.expected.substr(0, c.expected.find('['))), c.expected);
  }
  // The construction initialised the service and registered every callback.
  EXPECT_EQ(LastCall("CGameVoiceInit"), "CGameVoiceInit[]");
  // Nine values, one for each of the nine callbacks that the delivery test below fires.
  EXPECT_EQ(LastCall("CGameVoiceSetCallback"), "CGameVoiceSetCallback[true,true,true,true,true,true,true,true,true]");
}

TEST_F(GameVoiceTest, ResultCodesArePassedOnAsTheLibraryAnswers) {
  // 17 and 63 are forced so that the test can tell a result passed through unchanged from one the
  // bridge made up or mapped to a plain success or failure.
  ASSERT_EQ(VCONTROL(vantcore_control_set_voice_outcome)("CGameVoiceJoinTeamRoom", 17, 0, nullptr), 1);
  ASSERT_EQ(VCONTROL(vantcore_control_set_voice_outcome)("CGameVoiceGetSpeakerLevel", 63, 0, nullptr), 1);
  EXPECT_EQ(voice->JoinTeamRoom("team", 100), 17);
  EXPECT_EQ(voice->GetSpeakerLevel(), 63);
  // Nothing is forced for this call or the next: the library itself refuses to quit a room that
  // was never joined and to record to an empty path.
  EXPECT_EQ(voice->QuitRoom("never-joined", 100), VANTCORE_VOICE_WRONG_STATE);
  EXPECT_EQ(voice->StartRecording(""), VANTCORE_VOICE_BAD_ARGUMENT);
}

TEST_F(GameVoiceTest, OnlyTheAnswerOneIsYes) {
  // What the library says a code means is its business; the bridge only
  // reads its answer, and only the int 1 is yes.
  for (int32_t answer : {1, 0, 2, -1}) {
    SCOPED_TRACE(answer);
    // All three functions get the same answer, whatever code they are asked about. Even a success
    // code must therefore come back as false when the answer is not 1.
    for (const char* fn : {"CGameVoiceIsDefault", "CGameVoiceIsCompleteSuccess", "CGameVoiceIsVoiceSuccess"})
      ASSERT_EQ(VCONTROL(vantcore_control_set_int_answer)(fn, answer), 1) << fn;
    EXPECT_EQ(voice->IsDefault(), answer == 1);
    EXPECT_EQ(voice->IsCompleteSuccess(VANTCORE_VOICE_COMPLETE_SUCCESS), answer == 1);
    EXPECT_EQ(voice->IsVoiceSuccess(VANTCORE_VOICE_OK), answer == 1);
  }
  // The journal also shows that the code being asked about went through unchanged: 1 for complete
  // success here and 0 for OK below.
  EXPECT_EQ(LastCall("CGameVoiceIsCompleteSuccess"), "CGameVoiceIsCompleteSuccess[1]");
  EXPECT_EQ(LastCall("CGameVoiceIsVoiceSuccess"), "CGameVoiceIsVoiceSuccess[0]");
}

TEST_F(GameVoiceTest, EachCallbackReachesItsHandlerOnTheMainThreadInTheNextFrame) {
  // Each handler writes its arguments in the order it receives them, with texts in quotes, so a
  // swapped argument or an empty text shows in the recorded line.
  voice->DidJoinRoomCallback([&](int32_t c, const std::string& room, int32_t member) {
    Record("join " + std::to_string(c) + " " + Q(room) + " " + std::to_string(member));
  });
  voice->DidStatusUpdateCallback([&](int32_t s, const std::string& room, int32_t member) {
    Record("status " + std::to_string(s) + " " + Q(room) + " " + std::to_string(member));
  });
  voice->DidQuitRoomCallback(
      [&](int32_t c, const std::string& room) { Record("quit " + std::to_string(c) + " " + Q(room)); });
  voice->DidUpdloadFileCallback([&](int32_t c, const std::string& path, const std::string& id) {
    Record("upload " + std::to_string(c) + " " + Q(path) + " " + Q(id));
  });
  voice->DidDownloadFileCallback([&](int32_t c, const std::string& path, const std::string& id) {
    Record("download " + std::to_string(c) + " " + Q(path) + " " + Q(id));
  });
  voice->DidPlayRecordedFileCallback(
      [&](int32_t c, const std::string& path) { Record("play " + std::to_string(c) + " " + Q(path)); });
  voice->DidApplyMessageKeyCallback([&](int32_t c) { Record("key " + std::to_string(c)); });
  voice->DidSpeechToTextCallback([&](int32_t c, const std::string& id, const std::string& text) {
    Record("stt " + std::to_string(c) + " " + Q(id) + " " + Q(text));
  });
  voice->DidStreamSpeechToTextCallback([&](int32_t c, int32_t error, const std::string& text) {
    Record("stream " + std::to_string(c) + " " + std::to_string(error) + " " + Q(text));
  });

  // All nine events are fired before any frame, with different member numbers and texts where they
  // could be confused, such as 42 for the join and 43 for the status.
  Fire("CGameVoiceDidJoinRoom", 1, 42, "team", nullptr);
  Fire("CGameVoiceDidStatusUpdate", 5, 43, "team", nullptr);
  Fire("CGameVoiceDidQuitRoom", 1, 0, "team", nullptr);
  Fire("CGameVoiceDidUpdloadFile", 1, 0, "rec/a.amr", "file-1");
  // The second text is null, and the handler is expected to get an empty string for it, recorded
  // as "".
  Fire("CGameVoiceDidDownloadFile", 2, 0, "rec/b.amr", nullptr);
  Fire("CGameVoiceDidPlayRecordedFile", 1, 0, "rec/b.amr", nullptr);
  Fire("CGameVoiceDidApplyMessageKey", 1, 0, nullptr, nullptr);
  Fire("CGameVoiceDidSpeechToText", 1, 0, "file-1", "hello");
  Fire("CGameVoiceDidStreamSpeechToText", 1, -7, "hel", nullptr);
  // Flushed without a frame, unlike Deliver. The library has finished its callbacks by now, so an
  // empty got shows that the handlers wait for the frame, not that the events were still on their
  // way.
  ASSERT_EQ(VCONTROL(vantcore_control_flush)(5000), 1);
  EXPECT_TRUE(got.empty()) << "a handler ran before the frame";
  Frame();
  // One frame must deliver all nine, in the order they were fired.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "join 1 \"team\" 42",
                     "status 5 \"team\" 43",
                     "quit 1 \"team\"",
                     "upload 1 \"rec/a.amr\" \"file-1\"",
                     "download 2 \"rec/b.amr\" \"\"",
                     "play 1 \"rec/b.amr\"",
                     "key 1",
                     "stt 1 \"file-1\" \"hello\"",
                     "stream 1 -7 \"hel\"",
                 }));
}

TEST_F(GameVoiceTest, AServiceRoundTripDeliversWhatTheLibraryDecided) {
  voice->DidJoinRoomCallback([&](int32_t c, const std::string& room, int32_t member) {
    // The library picks the member number, so only its being positive is recorded, as 1 or 0. The
    // upload handler does the same with the file id, which only has to be non-empty.
    Record("join " + std::to_string(voice->IsCompleteSuccess(c)) + " " + Q(room) + " " + std::to_string(member > 0));
  });
  voice->DidUpdloadFileCallback([&](int32_t c, const std::string& path, const std::string& id) {
    Record("upload " + std::to_string(voice->IsCompleteSuccess(c)) + " " + Q(path) + " " + std::to_string(!id.empty()));
  });
  // Nothing is fired by hand here: the events come from the operations themselves. The recording
  // is started and stopped before its file is uploaded, and each step must succeed for the next to
  // mean anything.
  ASSERT_EQ(voice->JoinTeamRoom("squad", 1000), VANTCORE_VOICE_OK);
  ASSERT_EQ(voice->StartRecording("rec/c.amr"), VANTCORE_VOICE_OK);
  ASSERT_EQ(voice->StopRecording(), VANTCORE_VOICE_OK);
  ASSERT_EQ(voice->UploadRecordedFile("rec/c.amr", 1000), VANTCORE_VOICE_OK);
  Deliver();
  EXPECT_EQ(got, (std::vector<std::string>{"join 1 \"squad\" 1", "upload 1 \"rec/c.amr\" 1"}));
}

TEST_F(GameVoiceTest, AFailingHandlerIsLoggedWithItsPrefixAndTheNextEventStillRuns) {
  // The text thrown differs per handler, so each warning can be matched to the handler that caused
  // it.
  auto boom = [](const char* what) { throw std::runtime_error(what); };
  voice->DidJoinRoomCallback([&](int32_t, const std::string&, int32_t) { boom("join failed"); });
  voice->DidStatusUpdateCallback([&](int32_t, const std::string&, int32_t) { boom("status failed"); });
  voice->DidQuitRoomCallback([&](int32_t, const std::string&) { boom("quit failed"); });
  voice->DidUpdloadFileCallback([&](int32_t, const std::string&, const std::string&) { boom("upload failed"); });
  voice->DidDownloadFileCallback([&](int32_t, const std::string&, const std::string&) { boom("download failed"); });
  voice->DidPlayRecordedFileCallback([&](int32_t, const std::string&) { boom("play failed"); });
  voice->DidApplyMessageKeyCallback([&](int32_t) { boom("key failed"); });
  voice->DidSpeechToTextCallback([&](int32_t, const std::string&, const std::string&) { boom("stt failed"); });
  // The ninth handler does not throw. Its event is fired last, so it shows whether delivery
  // survives the eight failures before it.
  voice->DidStreamSpeechToTextCallback(
      [&](int32_t c, int32_t, const std::string&) { Record("stream " + std::to_string(c)); });
  for (const char* name : {"CGameVoiceDidJoinRoom", "CGameVoiceDidStatusUpdate", "CGameVoiceDidQuitRoom",
                           "CGameVoiceDidUpdloadFile", "CGameVoiceDidDownloadFile", "CGameVoiceDidPlayRecordedFile",
                           "CGameVoiceDidApplyMessageKey", "CGameVoiceDidSpeechToText"})
    Fire(name, 1, 0, "x", "y");
  Fire("CGameVoiceDidStreamSpeechToText", 3, 0, "z", nullptr);
  Deliver();
  // The exceptions did not escape the frame, and the ninth event still ran in that same frame.
  EXPECT_EQ(got, (std::vector<std::string>{"stream 3"}));
  for (const char* line :
       {"CGameVoiceDidJoinRoomError: join failed", "CGameVoiceDidStatusUpdateError: status failed",
        "CGameVoiceDidQuitRoomError: quit failed", "CGameVoiceDidUpdloadFileError: upload failed",
        "CGameVoiceDidDownloadFileError: download failed", "CGameVoiceDidPlayRecordedFileError: play failed",
        "CGameVoiceDidApplyMessageKeyError: key failed", "CGameVoiceDidSpeechToTextError: stt failed"}) {
    bool warned = false;
    // The whole text must match, callback name and "Error: " prefix included, and the type must be
    // Warning. Other lines in the log do no harm.
    for (const auto& l : log_.lines()) warned |= l.type == engine::LogType::Warning && l.text == line;
    EXPECT_TRUE(warned) << line;
  }
}

TEST_F(GameVoiceTest, AnEventWithoutAHandlerIsDroppedSilently) {
  Fire("CGameVoiceDidQuitRoom", 1, 0, "team", nullptr);
  Deliver();
  // The handler is set only after the event was delivered. If the event had been kept for a later
  // handler, the next frame would record a line.
  voice->DidQuitRoomCallback([&](int32_t, const std::string& room) { Record("quit " + room); });
  Frame();
  EXPECT_TRUE(got.empty());
  // The log must be empty as well: a missing handler is not worth even a warning.
  EXPECT_TRUE(log_.lines().empty());
}

}  // namespace
