// What `tarn run` makes before it boots a game given as a project rather
// than as a device folder: the device's application packed from the
// project, and, for the demo, the two versions of the demo game that the
// program carries (examples/demo, compiled in), so that it runs from any
// folder on a machine that has nothing but the program.
#pragma once

#include <filesystem>
#include <string>

namespace tarn {

// Packs project into out (tarn pack, with the framework's default content);
// false with every problem in error, one a line.
bool PackProject(const std::filesystem::path& project, const std::filesystem::path& out,
                 const std::string& version, std::string& error);

// Installs what a pack wrote into out (base.apk, and main.obb when there is
// one) on device, unless the device has an application already: a phone
// keeps what it has installed, and its updates come from the server. True
// when it installed; throws std::filesystem::filesystem_error when it
// cannot write the device.
bool InstallPackage(const std::filesystem::path& out, const std::filesystem::path& device);

// The demo game as two projects below dir: version 1 (examples/demo/game)
// and version 2 (version 1 with examples/demo/update written over it).
struct DemoProjects {
  std::filesystem::path one, two;
};
DemoProjects WriteDemoProjects(const std::filesystem::path& dir);

}  // namespace tarn
