// UI packages kept as folders, as a designer edits them: each folder holds a
// package description ("package.json") and the files it names. For looking
// at a package's screens through the same path a game takes (tarn run
// --ui-package), this packs the folder, and the folders of the packages it
// depends on (siblings named after them), into UI package bundles in the
// update directory, and loads the package through ExUIPackage.
//
// The bundle is the format the toolkit reads: a zip archive of the folder's
// files under their lower-case relative paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace TarnCore {

// Writes the package in folder as a UI package bundle at bundleFile (whole
// or not at all); the package's name, or nothing with error set.
std::optional<std::string> WriteUiPackageBundle(const std::filesystem::path& folder,
                                                const std::filesystem::path& bundleFile, std::string& error);

// Packs the package at path (its folder, or its description file) and the
// dependencies found beside it into the update directory, then
// ExUIPackage::LoadPackage; the package's name, or nothing (logged) when
// the package itself could not be packed. A dependency without a folder is
// left to ExUIPackage, which finds its bundle in the search roots or logs it
// missing.
std::optional<std::string> LoadUiPackageFolder(const std::filesystem::path& path);

}  // namespace TarnCore
