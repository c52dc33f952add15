// The application's scene list and scene loading. A game registers its
// scenes in order (index 0 is the start scene) with the code, or the
// description, that builds each one's objects. Loading a scene builds its
// objects; in single mode every object not kept across loads is destroyed
// (at the end of the frame the new scene appears in), in additive mode the
// scene joins what is there.
//
// An asynchronous load takes three frames: its progress reads 0 when started,
// 0.5 and 0.75 after the first two frames began, and in the third frame's
// first step the scene is built, progress reads 1 and the load is done.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/AsyncOperation.h"
#include "engine/Template.h"

namespace engine {

enum class LoadSceneMode { Single, Additive };

class Scenes {
 public:
  using Builder = std::function<void()>;  // creates the scene's objects

  // Appends a scene; returns its index.
  static int Add(std::string name, Builder build);
  // Appends the scenes of a description, in order:
  //   { "scenes": [ { "name": "Main", "objects": [ <template>, ... ] }, ... ] }
  // False, adding nothing, when it is malformed (the error is logged).
  static bool AddFromJson(const std::string& description, const AssetLookup& assets = {});
  static int Count();
  static std::string NameAt(int index);  // empty for an index not in the list

  // Null, with an error, for an index not in the list.
  static std::shared_ptr<AsyncOperation> LoadAsync(int index, LoadSceneMode mode = LoadSceneMode::Single);
  // Builds the scene now (the start scene at boot); false for a bad index.
  static bool Load(int index, LoadSceneMode mode = LoadSceneMode::Single);

  // The scene last loaded in single mode; empty before any.
  static std::string ActiveSceneName();
};

}  // namespace engine
