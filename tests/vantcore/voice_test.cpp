// The voice service: result codes returned at once, completions called back
// later, rooms, recorded messages that must exist before they can be
// uploaded, downloaded, played or transcribed, and the control overrides.
#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

// Every voice test starts with an initialised library and registered callbacks, and drives one
// call at a time through OneCallback or NoCallback. Both check the code returned at once; they
// differ in whether a callback must follow. Callbacks are collected in the shared Inbox as text,
// so expected results are written as whole call strings. Rooms, recordings and overrides last
// between the calls of a test, which makes the order of its steps part of what is checked.
class VoiceTest : public VantcoreTest {
 protected:
  // A reset inside a test undoes both steps added here, so a test that still needs callbacks
  // afterwards must register them again.
  void SetUp() override {
    VantcoreTest::SetUp();
    VC(CGameVoiceInit)();
    RegisterVoice();
  }

  // Makes a call that returns `code` and causes one callback; returns it.
  std::string OneCallback(const std::function<int32_t()>& call, int32_t code = VANTCORE_VOICE_OK) {
    // Entries left by an earlier call would satisfy the wait at once and be taken for this call's
    // answer.
    Inbox::Get().Clear();
    EXPECT_EQ(call(), code);
    EXPECT_TRUE(Inbox::Get().WaitFor(1));
    Flush();
    std::vector<std::string> calls = Inbox::Get().Calls();
    EXPECT_EQ(calls.size(), 1u);
    // After a timeout the list may be empty. The checks above do not end the function, so indexing
    // needs this guard.
    return calls.empty() ? "" : calls[0];
  }

  // Makes a call that must return `code` and call back nothing.
  void NoCallback(const std::function<int32_t()>& call, int32_t code) {
    Inbox::Get().Clear();
    EXPECT_EQ(call(), code);
    // With no callback to wait for, flushing is what gives a wrongly queued one the chance to
    // arrive before the list is checked.
    Flush();
    EXPECT_TRUE(Inbox::Get().Calls().empty());
  }
};

// Completion codes are kept as text because they are spliced into the expected call strings. They
// are separate from the codes a call returns at once.
const std::string kOk = std::to_string(VANTCORE_VOICE_COMPLETE_SUCCESS);
const std::string kFailed = std::to_string(VANTCORE_VOICE_COMPLETE_FAILED);

TEST_F(VoiceTest, CallsBeforeInitAnswerNotInitialised) {
  VC(vantcore_control_reset)();
  // Registered again so that silence below means no callback was made, and not that nobody was
  // listening.
  RegisterVoice();
  const std::pair<const char*, std::function<int32_t()>> calls[] = {
      {"JoinTeamRoom", [] { return VC(CGameVoiceJoinTeamRoom)("r", 1000); }},
      {"StartRecording", [] { return VC(CGameVoiceStartRecording)("a.amr"); }},
      {"UploadRecordedFile", [] { return VC(CGameVoiceUploadRecordedFile)("a.amr", 1000); }},
      {"SetMaxMessageLength", [] { return VC(CGameVoiceSetMaxMessageLength)(5000); }},
      {"OpenMic", [] { return VC(CGameVoiceOpenMic)(); }},
      {"SetSpeakerVolume", [] { return VC(CGameVoiceSetSpeakerVolume)(50); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    NoCallback(call, VANTCORE_VOICE_NOT_INITIALISED);
  }
  // ApplyMessageKey has no result code: it reports through its callback.
  Inbox::Get().Clear();
  VC(CGameVoiceApplyMessageKey)(1000);
  ASSERT_TRUE(Inbox::Get().WaitFor(1));
  EXPECT_EQ(Inbox::Get().Calls(), std::vector<std::string>{"CGameVoiceDidApplyMessageKey(" + kFailed + ")"});
}

TEST_F(VoiceTest, RoomsAreJoinedOnceAndQuitOnce) {
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceJoinTeamRoom)("team-1", 1000); }),
            "CGameVoiceDidJoinRoom(" + kOk + ", \"team-1\", 1)");
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceJoinFMRoom)("fm-1", 1000); }),
            "CGameVoiceDidJoinRoom(" + kOk + ", \"fm-1\", 2)");
  // A name is taken across room kinds: "team-1" is already joined as a team room, so joining it as
  // a national room is refused. An empty or null name gives the bad argument code instead.
  NoCallback([] { return VC(CGameVoiceJoinNationalRoom)("team-1", 1000); }, VANTCORE_VOICE_WRONG_STATE);
  NoCallback([] { return VC(CGameVoiceJoinNationalRoom)("", 1000); }, VANTCORE_VOICE_BAD_ARGUMENT);
  NoCallback([] { return VC(CGameVoiceJoinNationalRoom)(nullptr, 1000); }, VANTCORE_VOICE_BAD_ARGUMENT);
  EXPECT_EQ(Compact(Parse(VC(vantcore_control_voice_state)())["rooms"]),
            R"([{"name":"team-1","kind":"team","memberId":1},{"name":"fm-1","kind":"fm","memberId":2}])");
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceQuitRoom)("team-1", 1000); }),
            "CGameVoiceDidQuitRoom(" + kOk + ", \"team-1\")");
  NoCallback([] { return VC(CGameVoiceQuitRoom)("team-1", 1000); }, VANTCORE_VOICE_WRONG_STATE);
}

TEST_F(VoiceTest, AMessageMustBeRecordedBeforeItTravels) {
  NoCallback([] { return VC(CGameVoiceStopRecording)(); }, VANTCORE_VOICE_WRONG_STATE);
  NoCallback([] { return VC(CGameVoiceStartRecording)("a.amr"); }, VANTCORE_VOICE_OK);
  NoCallback([] { return VC(CGameVoiceStartRecording)("a.amr"); }, VANTCORE_VOICE_WRONG_STATE);
  NoCallback([] { return VC(CGameVoiceStopRecording)(); }, VANTCORE_VOICE_OK);

  // The default code applies here: uploading a file that was never recorded still returns OK at
  // once, and the failure shows only in the callback, with an empty file id.
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceUploadRecordedFile)("never.amr", 1000); }),
            "CGameVoiceDidUpdloadFile(" + kFailed + ", \"never.amr\", \"\")");
  std::string uploaded = OneCallback([] { return VC(CGameVoiceUploadRecordedFile)("a.amr", 1000); });
  std::string prefix = "CGameVoiceDidUpdloadFile(" + kOk + ", \"a.amr\", \"";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(uploaded.rfind(prefix, 0), 0u) << uploaded;
  // The id is not known beforehand, so it is cut from the callback text: skip the prefix and drop
  // the last two characters, the closing quote and bracket.
  std::string fileId = uploaded.substr(prefix.size(), uploaded.size() - prefix.size() - 2);
  ASSERT_FALSE(fileId.empty());

  // The lambdas copy only this pointer, so fileId must stay alive and unchanged while they are
  // used.
  const char* id = fileId.c_str();
  EXPECT_EQ(OneCallback([id] { return VC(CGameVoiceDownloadRecordedFile)(id, "b.amr", 1000); }),
            "CGameVoiceDidDownloadFile(" + kOk + ", \"b.amr\", \"" + fileId + "\")");
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceDownloadRecordedFile)("no-such-id", "c.amr", 1000); }),
            "CGameVoiceDidDownloadFile(" + kFailed + ", \"c.amr\", \"no-such-id\")");
  // "b.amr" was never recorded but can be played because its download succeeded; the failed
  // download left no "c.amr" to play.
  EXPECT_EQ(OneCallback([] { return VC(CGameVoicePlayRecordedFile)("b.amr"); }),
            "CGameVoiceDidPlayRecordedFile(" + kOk + ", \"b.amr\")");
  EXPECT_EQ(OneCallback([] { return VC(CGameVoicePlayRecordedFile)("c.amr"); }),
            "CGameVoiceDidPlayRecordedFile(" + kFailed + ", \"c.amr\")");
  EXPECT_EQ(OneCallback([id] { return VC(CGameVoiceSpeechToText)(id, 1000, 1); }),
            "CGameVoiceDidSpeechToText(" + kOk + ", \"" + fileId + "\", \"hello\")");
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceSpeechToText)("no-such-id", 1000, 1); }),
            "CGameVoiceDidSpeechToText(" + kFailed + ", \"no-such-id\", \"\")");
}

TEST_F(VoiceTest, SuccessQuestionsKnowTheirOwnCodeSpace) {
  struct Case {
    int32_t code;
    int32_t voiceSuccess;
    int32_t completeSuccess;
  };
  // No code counts as a success in both questions: the OK code passes only the first and the
  // completion code only the second.
  const Case cases[] = {{VANTCORE_VOICE_OK, 1, 0},
                        {VANTCORE_VOICE_COMPLETE_SUCCESS, 0, 1},
                        {VANTCORE_VOICE_COMPLETE_FAILED, 0, 0},
                        {VANTCORE_VOICE_WRONG_STATE, 0, 0},
                        {-1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(VC(CGameVoiceIsVoiceSuccess)(c.code), c.voiceSuccess);
    EXPECT_EQ(VC(CGameVoiceIsCompleteSuccess)(c.code), c.completeSuccess);
  }
  // Control can make them answer a raw value whatever the code, until reset.
  ASSERT_EQ(VC(vantcore_control_set_int_answer)("CGameVoiceIsVoiceSuccess", 2), 1);
  ASSERT_EQ(VC(vantcore_control_set_int_answer)("CGameVoiceIsCompleteSuccess", -1), 1);
  // The values 2 and -1 come through unchanged, so the answers are not reduced to 0 or 1.
  EXPECT_EQ(VC(CGameVoiceIsVoiceSuccess)(VANTCORE_VOICE_OK), 2);
  EXPECT_EQ(VC(CGameVoiceIsCompleteSuccess)(VANTCORE_VOICE_COMPLETE_SUCCESS), -1);
  VC(vantcore_control_reset)();
  EXPECT_EQ(VC(CGameVoiceIsVoiceSuccess)(VANTCORE_VOICE_OK), 1);
  EXPECT_EQ(VC(CGameVoiceIsCompleteSuccess)(VANTCORE_VOICE_COMPLETE_SUCCESS), 1);
}

TEST_F(VoiceTest, LevelsFollowTheSwitches) {
  EXPECT_EQ(VC(CGameVoiceGetMicLevel)(1), 0);
  EXPECT_EQ(VC(CGameVoiceGetSpeakerLevel)(), 0);
  EXPECT_EQ(VC(CGameVoiceOpenMic)(), VANTCORE_VOICE_OK);
  EXPECT_EQ(VC(CGameVoiceOpenSpeaker)(), VANTCORE_VOICE_OK);
  EXPECT_GT(VC(CGameVoiceGetMicLevel)(0), 0);
  EXPECT_EQ(VC(CGameVoiceSetSpeakerVolume)(30), VANTCORE_VOICE_OK);
  EXPECT_EQ(VC(CGameVoiceSetSpeakerVolume)(101), VANTCORE_VOICE_BAD_ARGUMENT);
  EXPECT_EQ(VC(CGameVoiceSetSpeakerVolume)(-1), VANTCORE_VOICE_BAD_ARGUMENT);
  // Opening the speaker and setting 30 gives level 30, and the refused values 101 and -1 leave it
  // as it was.
  EXPECT_EQ(VC(CGameVoiceGetSpeakerLevel)(), 30);
  EXPECT_EQ(VC(CGameVoiceCloseMic)(), VANTCORE_VOICE_OK);
  EXPECT_EQ(VC(CGameVoiceGetMicLevel)(1), 0);
  // The fade-out flag reaches the library as given.
  rapidjson::Document journal = Parse(VC(vantcore_control_journal)());
  std::vector<std::string> fadeOuts;
  // The journal also holds the calls made in SetUp, so entries are picked by name. The three
  // microphone queries above passed 1, 0 and 1.
  for (const rapidjson::Value& entry : journal.GetArray()) {
    if (std::string(entry["function"].GetString()) == "CGameVoiceGetMicLevel") fadeOuts.push_back(Compact(entry["args"]));
  }
  EXPECT_EQ(fadeOuts, (std::vector<std::string>{"[1]", "[0]", "[1]"}));
}

TEST_F(VoiceTest, OverridesReplaceTheAnswerOfOneCall) {
  // The numbers are the code returned at once and the code for the callback. A returned 7 is a
  // refusal, so no callback follows and no room is added.
  ASSERT_EQ(VC(vantcore_control_set_voice_outcome)("CGameVoiceJoinTeamRoom", 7, 0, nullptr), 1);
  NoCallback([] { return VC(CGameVoiceJoinTeamRoom)("team-1", 1000); }, 7);
  EXPECT_EQ(Parse(VC(vantcore_control_voice_state)())["rooms"].Size(), 0u);
  ASSERT_EQ(VC(vantcore_control_set_voice_outcome)("CGameVoiceJoinTeamRoom", VANTCORE_VOICE_OK, 9, nullptr), 1);
  // The callback carries the overridden 9, yet the room is joined. Its member id is 1, so the
  // refused attempt used none up.
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceJoinTeamRoom)("team-1", 1000); }),
            "CGameVoiceDidJoinRoom(9, \"team-1\", 1)");

  ASSERT_EQ(VC(vantcore_control_set_voice_outcome)("CGameVoiceSpeechToText", VANTCORE_VOICE_OK,
                                                  VANTCORE_VOICE_COMPLETE_SUCCESS, "good game"),
            1);
  // This id was never uploaded and would normally fail; the override supplies both the success and
  // the text.
  EXPECT_EQ(OneCallback([] { return VC(CGameVoiceSpeechToText)("any-id", 1000, 0); }),
            "CGameVoiceDidSpeechToText(" + kOk + ", \"any-id\", \"good game\")");
  ASSERT_EQ(VC(vantcore_control_set_voice_outcome)("CGameVoiceGetMicLevel", 64, 0, nullptr), 1);
  // The microphone was never opened, so 64 can come only from the override.
  EXPECT_EQ(VC(CGameVoiceGetMicLevel)(0), 64);

  EXPECT_EQ(VC(vantcore_control_set_voice_outcome)("CGameVoiceIsDefault", 0, 0, nullptr), 0);
  // A null name clears the overrides of all functions, while the one for CGameVoiceIsDefault was
  // refused with 0.
  ASSERT_EQ(VC(vantcore_control_set_voice_outcome)(nullptr, 0, 0, nullptr), 1);
  EXPECT_EQ(VC(CGameVoiceGetMicLevel)(0), 0);
  // Clearing overrides does not clear state: the room joined above is still there, so the answer
  // is the wrong state code and not the earlier 7.
  NoCallback([] { return VC(CGameVoiceJoinTeamRoom)("team-1", 1000); }, VANTCORE_VOICE_WRONG_STATE);
}

}  // namespace
}  // namespace vantcore_test
