// The native library's control interface (vantcore/vantcore_control.h),
// found in the same loaded library the SDK bridge uses, so what a test
// steers is what the bridge talks to.
#pragma once

#include "sdk/SDKHelper.h"
#include "vantcore/vantcore_control.h"

namespace tarn_test {

template <class F>
F* VantcoreControl(const char* name) {
  return reinterpret_cast<F*>(TarnCore::SDKHelper::Symbol(name));
}

}  // namespace tarn_test

// VCONTROL(vantcore_control_reset)() calls that control function.
#define VCONTROL(name) ::tarn_test::VantcoreControl<decltype(name)>(#name)
