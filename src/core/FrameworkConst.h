// Constants fixed at build time: the framework's version, the UI toolkit
// version it was made for, and the name of the native SDK library.
#pragma once

namespace TarnCore {

struct FrameworkConst {
  static constexpr const char* FrameworkVersion = "190921";
  static constexpr const char* UiToolkitVersion = "3.4.0";
};

struct CoreDLLName {
  static constexpr const char* VANTCoreDLL = "vantcore";
};

}  // namespace TarnCore
