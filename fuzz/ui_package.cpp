// A UI package description from a bundle: the package is added or refused,
// and every item it lists builds an object tree or is refused. Images the
// description names are given as one small real image, or as none.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "uitk/Package.h"

namespace {

// A 1x1 PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0"
    "\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn_fuzz::TheEngine();
  const std::string description(tarn_fuzz::Text(data, size));
  auto readFile = [](const std::string& name) -> std::optional<std::string> {
    if (name.size() % 2) return std::nullopt;
    return kPng;
  };
  if (uitk::Package* package = uitk::Package::AddPackage(description, "fuzz", readFile, [] {})) {
    for (const auto& item : package->items()) package->CreateObject(item.name);
  }
  uitk::Package::RemoveAllPackages();
  return 0;
}
