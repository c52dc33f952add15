// ExUIPackage: the framework's manager of UI packages. It sets the UI toolkit
// up once (the game font under the names the screens are authored with, the
// modal layer colour, the framework's loader and the 3D holder extension),
// adds a package and every package it depends on from its bundle when a
// screen needs it, counts the loads, and removes packages nobody needs after
// a quiet period.
//
// Bundles: the package P is the bundle file "res/assetbundle_ui_p.abx"
// (UiBundleStandardName with P for {0}, the whole name lower-cased), found
// through the search roots (update directory, expansion file, package). The
// toolkit owns a bundle once it adds the package and unloads it with the
// package. In development mode (asset bundles off) P is added from the
// working tree, "Assets/RunResource/Assetbundle/UI/P/P"; a build without a
// working tree (this one, as AssetEditorManager says) loads nothing then,
// with a warning.
//
// Built-in packages: a package the framework carries itself (the update
// screens) is added from its files when its bundle is missing or unusable,
// with a warning, so that those screens show even on an install that lacks
// them. It is counted and removed as any other.
//
// Counts: one LoadPackage adds one to P and to every package reached through
// P's dependencies, each once however many paths reach it; UnloadPackage
// walks the same graph down. A package at exactly zero is removed by the
// check, which runs on the toolkit's own timers 5 seconds after the last
// UnloadPackage and every 5 seconds until it finds nothing; a load in
// between keeps it without reading its bundle again. A count below zero
// (more unloads than loads) keeps the package until ClearAllData.
//
// Main thread only. A fresh engine starts uninitialised and empty.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "uitk/Package.h"
#include "uitk/Timers.h"

namespace TarnCore {

class ExUIPackage {
 public:
  static constexpr const char* UiBundleStandardName = "res/assetbundle_ui_{0}.abx";

  // The set-up, once until ClearAllData: ReloadUiFont, the modal colour
  // (black at half opacity), ExLoader for every loader, and the 3D holder
  // class (when one was given) for CreateExtensionUrl("Common", "3DHolder").
  static void InitUiToolkit();
  // The font "youxizi_" + the language mark becomes the default font and
  // stands for "H LT 57" and "FZYiHei-M20S".
  static void ReloadUiFont();
  // A missing bundle logs "ab包：" + name + "不存在，请检查！"; that package
  // and what lies behind it stay out, siblings already visited stay in.
  static void LoadPackage(const std::string& pkgName);
  // Unloading what was never loaded changes nothing.
  static void UnloadPackage(const std::string& pkgName);
  // "ui://" + pkgName + "/" + itemName.
  static std::string CreateExtensionUrl(const std::string& pkgName, const std::string& itemName);
  // Uninitialised again, the check stopped, every package gone from the
  // toolkit (not only those added here).
  static void ClearAllData();
  // "包 <name> 正在被引用。个数 <count>" for each package in use.
  static void LogLoadedPackage();

  // The extension point of the 3D holder: the layer that defines the holder
  // class gives its creator once per process; InitUiToolkit registers it.
  static void SetHolderExtension(uitk::ObjectFactory::ComponentCreator creator);

  // Reads a file of a built-in package by its name relative to the package
  // folder ("package.json", its images); nothing when there is none.
  using BuiltInFiles = std::function<std::optional<std::string>(const std::string& relativeName)>;
  // Process-wide, like the holder extension; a later call replaces.
  static void SetBuiltInPackage(const std::string& pkgName, BuiltInFiles files);

  // The bundle file of a package: the relative name, lower-cased.
  static std::string BundleFileName(const std::string& pkgName);
  // The count of a package this manager holds; nothing when it holds none.
  static std::optional<int32_t> RefCount(const std::string& pkgName);
  static bool IsInit();

  // Every member is static; the scripts' view has a constructor all the same.
  ExUIPackage() = default;

 private:
  static void AddPackage(const std::string& name);
  static void RemovePackage(const std::string& name);
  static uitk::Package* AddToToolkit(const std::string& name);
  static uitk::Package* AddBuiltIn(const std::string& name, const std::string& why);
  static uitk::TimerCallback CheckCallback();
  static void StartCheckUnused();
  static void OnCheckUnusedEvent();
};

}  // namespace TarnCore
