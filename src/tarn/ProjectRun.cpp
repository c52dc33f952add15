// Packing a project for a run, installing it on a device, and the demo's
// two versions written out of the program.
#include "tarn/ProjectRun.h"

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "release/Packer.h"
#include "launcher/DefaultContent.h"

namespace fs = std::filesystem;

namespace tarn {

// Prepares the folders a run needs by packing a project, installing the packed application on a
// device folder and unpacking the embedded demo into two projects. The demo's files come from
// DemoFiles as one list, whose name prefixes tell base files from update files. The steps build on
// each other: InstallPackage copies from the folder that PackProject had as its out.
std::vector<TarnRelease::EmbeddedFile> DemoFiles();

bool PackProject(const fs::path& project, const fs::path& out, const std::string& version, std::string& error) {
  TarnRelease::PackOptions options;
  options.project = project;
  options.out = out;
  options.version = version;
  options.defaults = TarnCore::DefaultContentFiles();
  const TarnRelease::PackResult result = TarnRelease::Pack(options);
  // Clears the caller's old text, so error holds only this pack's problems; warnings are not
  // passed on.
  error.clear();
  for (const auto& e : result.errors) error += e.Text() + "\n";
  for (const auto& e : result.failures) error += e.Text() + "\n";
  return result.ok();
}

bool InstallPackage(const fs::path& out, const fs::path& device) {
  // base.apk alone marks a device as installed; when it is there, nothing is copied or replaced.
  if (fs::exists(device / "base.apk")) return false;
  fs::create_directories(device);
  fs::copy_file(out / "base.apk", device / "base.apk");
  if (fs::exists(out / "main.obb")) fs::copy_file(out / "main.obb", device / "main.obb");
  return true;
}

namespace {

void Write(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches errors that show up only then,
  // such as a full disk.
  stream.close();
  if (!stream) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

DemoProjects WriteDemoProjects(const fs::path& dir) {
  const DemoProjects projects{dir / "demo-1", dir / "demo-2"};
  constexpr std::string_view kGame = "game/", kUpdate = "update/";
  // Version 1 first, in both folders, then the overlay over version 2.
  for (const auto& file : DemoFiles()) {
    if (!file.name.starts_with(kGame)) continue;
    // Drops the prefix: "game/tarn.json" becomes "tarn.json" and lands in both demo-1 and demo-2.
    const std::string rel(file.name.substr(kGame.size()));
    Write(projects.one / rel, file.bytes);
    Write(projects.two / rel, file.bytes);
  }
  // A second pass, so that an update file replaces its base version whatever the order of the
  // list.
  for (const auto& file : DemoFiles())
    if (file.name.starts_with(kUpdate)) Write(projects.two / std::string(file.name.substr(kUpdate.size())), file.bytes);
  return projects;
}

}  // namespace tarn
