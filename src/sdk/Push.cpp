// The push bridge: one native call per operation.
#include "sdk/Push.h"

#include "sdk/SDKHelper.h"
#include "vantcore/vantcore.h"

namespace TarnCore {

// The first call looks the function up by name and throws SDKMissingFunction if that fails; later
// calls through this line reuse the stored address.
void Push::Prepare() { VANTCORE_CALL(CPushPrepare); }

void Push::LocalPush(const std::string& key, const std::string& content, const std::string& time,
                     int32_t pushType, int32_t repeatUnit) {
  // The c_str pointers borrow from the caller's strings, and an empty string goes across as an
  // empty text, not as null.
  VANTCORE_CALL(CPushLocalPush, key.c_str(), content.c_str(), time.c_str(), pushType, repeatUnit);
}

void Push::CancelPush(const std::string& key) { VANTCORE_CALL(CPushCancelPush, key.c_str()); }

// With no lookup made, this cannot throw SDKMissingFunction, unlike the other operations here.
void Push::SetAlias(const std::string&) {}

void Push::SetOtherInfo(const std::string& key, const std::string& value) {
  VANTCORE_CALL(CPushSetOtherInfo, key.c_str(), value.c_str());
}
void Push::CallFuntionBegin() { VANTCORE_CALL(CPushCallFuntionBegin); }
void Push::AddFunctionParam(const std::string& key, const std::string& value) {
  VANTCORE_CALL(CPushAddFunctionParam, key.c_str(), value.c_str());
}
void Push::CallFunction(const std::string& functionName) { VANTCORE_CALL(CPushCallFunction, functionName.c_str()); }
void Push::CallFunctionEnd() { VANTCORE_CALL(CPushCallFunctionEnd); }

}  // namespace TarnCore
