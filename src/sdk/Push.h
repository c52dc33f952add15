// Push: schedules and cancels local notifications through vantcore. A
// notification is named by its key: LocalPush with a key schedules (or
// replaces) it, CancelPush with the same key cancels it.
#pragma once

#include <cstdint>
#include <string>

namespace TarnCore {

class Push {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";

  void Prepare();
  void LocalPush(const std::string& key, const std::string& content, const std::string& time, int32_t pushType,
                 int32_t repeatUnit);
  void CancelPush(const std::string& key);
  // The push service has no aliases: this makes no native call.
  void SetAlias(const std::string& alias);

  // The generic call protocol, bound to the CPush functions.
  void SetOtherInfo(const std::string& key, const std::string& value);
  void CallFuntionBegin();
  void AddFunctionParam(const std::string& key, const std::string& value);
  void CallFunction(const std::string& functionName);
  void CallFunctionEnd();
};

}  // namespace TarnCore
