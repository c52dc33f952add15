// The keyed stores behind the generic call protocol: other-info per service,
// the account's sync parameters (read back through a dictionary handle), and
// the generic call bracket with the order checks the bridge leaves to the
// library.
#include "VantcoreTestSupport.h"

namespace vantcore_test {
namespace {

class StoreTest : public VantcoreTest {};

using Getter = char* (*)(const char*);
using Setter = void (*)(const char*, const char*);

struct Family {
  const char* name;
  Setter set;
  Getter get;  // nullptr: the service offers no getter; read back by control
};

std::vector<Family> Families() {
  return {{"CAccount", VC(CAccountSetOtherInfo), VC(CAccountGetOtherInfo)},
          {"CGameAd", VC(CGameAdSetOtherInfo), VC(CGameAdGetOtherInfo)},
          {"CGameAnalysis", VC(CGameAnalysisSetOtherInfo), VC(CGameAnalysisGetOtherInfo)},
          {"CPush", VC(CPushSetOtherInfo), nullptr}};
}

std::optional<std::string> Read(const Family& family, const char* key) {
  std::optional<std::string> viaControl = Take(VC(vantcore_control_other_info)(family.name, key));
  if (family.get != nullptr) {
    EXPECT_EQ(Take(family.get(key)), viaControl) << "getter and read-back disagree";
  }
  return viaControl;
}

TEST_F(StoreTest, OtherInfoIsAKeyedStorePerService) {
  std::vector<Family> families = Families();
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    std::string value = std::string("value of ") + family.name;
    family.set("shared-key", value.c_str());
    family.set("empty", "");
    EXPECT_EQ(Read(family, "shared-key"), value);
    EXPECT_EQ(Read(family, "empty"), "");  // empty is not absent
    EXPECT_EQ(Read(family, "missing"), std::nullopt);
  }
  // Each service kept its own value under the same key.
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    EXPECT_EQ(Read(family, "shared-key"), std::string("value of ") + family.name);
    family.set("shared-key", "second");
    EXPECT_EQ(Read(family, "shared-key"), "second");
    family.set("shared-key", nullptr);  // NULL removes
    EXPECT_EQ(Read(family, "shared-key"), std::nullopt);
    family.set(nullptr, "ignored");
  }
  // The value is copied: the caller's buffer may change afterwards.
  char buffer[] = "original";
  VC(CAccountSetOtherInfo)("copied", buffer);
  buffer[0] = 'X';
  EXPECT_EQ(Take(VC(CAccountGetOtherInfo)("copied")), "original");
  EXPECT_EQ(Take(VC(vantcore_control_other_info)("CShare", "copied")), std::nullopt);
}

// Reads a dictionary handle as the bridge does: later keys overwrite earlier.
std::vector<std::pair<std::string, std::string>> ReadAll(void* dict) {
  std::vector<std::pair<std::string, std::string>> pairs;
  void* cursor = VC(CDictionayAllKeys)(dict);
  while (VC(CDictionayHasNext)(dict, cursor) == 1) {
    void* key = VC(CDictionayNextKey)(dict, cursor);
    std::optional<std::string> text = Take(VC(Safe2String)(key));
    std::optional<std::string> value = Take(VC(CDictionayNextStringValue)(dict, cursor, key));
    EXPECT_TRUE(text.has_value());
    pairs.emplace_back(text.value_or("<none>"), value.value_or("<none>"));
  }
  return pairs;
}

TEST_F(StoreTest, SyncParametersComeBackAsADictionaryInFirstSetOrder) {
  VC(CAccountSetSyncParam)("b", "1");
  VC(CAccountSetSyncParam)("a", "2");
  VC(CAccountSetSyncParam)("b", "3");
  EXPECT_EQ(Take(VC(CAccountGetSyncParam)("b")), "3");
  EXPECT_EQ(Take(VC(CAccountGetSyncParam)("zzz")), std::nullopt);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(ReadAll(VC(CAccountGetAllSyncParam)()), (Pairs{{"b", "3"}, {"a", "2"}}));
  // Sync parameters and other-info are different stores.
  EXPECT_EQ(Take(VC(CAccountGetOtherInfo)("b")), std::nullopt);
  VC(CAccountCleanSyncParam)();
  EXPECT_EQ(Take(VC(CAccountGetSyncParam)("b")), std::nullopt);
  EXPECT_TRUE(ReadAll(VC(CAccountGetAllSyncParam)()).empty());
}

struct Bracket {
  const char* family;
  void (*begin)();
  void (*add)(const char*, const char*);
  void (*call)(const char*);
  void (*end)();
};

std::vector<Bracket> Brackets() {
  return {{"CAccount", VC(CAccountCallFuntionBegin), VC(CAccountAddFunctionParam), VC(CAccountCallFunction),
           VC(CAccountCallFunctionEnd)},
          {"CPush", VC(CPushCallFuntionBegin), VC(CPushAddFunctionParam), VC(CPushCallFunction),
           VC(CPushCallFunctionEnd)}};
}

TEST_F(StoreTest, GenericCallsAreRecordedPerBracketAndMisorderIsCounted) {
  for (const Bracket& b : Brackets()) {
    SCOPED_TRACE(b.family);
    b.begin();
    b.add("level", "3");
    b.add("zone", "north");
    b.add("level", "4");
    b.call("OpenShop");
    b.end();
    b.begin();  // parameters of the first bracket do not leak into the second
    b.call("CloseShop");
    b.end();
    rapidjson::Document calls = Parse(VC(vantcore_control_function_calls)(b.family));
    EXPECT_EQ(Compact(calls),
              R"({"calls":[{"function":"OpenShop","params":{"level":"4","zone":"north"}},)"
              R"({"function":"CloseShop","params":{}}],"open":false,"orderErrors":0})");

    // Out of order: a parameter and a call outside a bracket, a bracket begun
    // twice, an end without a bracket. None of them records a call.
    b.add("stray", "1");
    b.call("Stray");
    b.begin();
    b.begin();
    b.end();
    b.end();
    calls = Parse(VC(vantcore_control_function_calls)(b.family));
    EXPECT_EQ(calls["orderErrors"].GetInt(), 4);
    EXPECT_EQ(calls["calls"].Size(), 2u);
    EXPECT_FALSE(calls["open"].GetBool());
  }
  EXPECT_EQ(VC(vantcore_control_function_calls)("CGameAd"), nullptr);
}

}  // namespace
}  // namespace vantcore_test
