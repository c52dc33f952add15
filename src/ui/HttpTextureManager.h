// HttpTextureManager: toolkit textures of pictures on the web ("https://"
// URLs, such as player avatars), downloaded through HTTPRequest (one GET, no
// retries) and decoded on the main thread. One texture per URL, shared by
// every loader that shows it; its refCount counts those loaders.
//
// A download is wanted by the load id its loader gave; RemoveLoadTexture
// (the loader was disposed or given another URL) forgets the id and aborts
// the transfer, so its answer is dropped and nothing is pooled. A URL that
// is pooled already answers within GetUiTexture; two downloads of one URL in
// flight pool the first picture and hand it to both.
//
// Limits (a downloaded picture is outside input): a body over maxBytes and a
// picture whose header declares a side over maxSide fail the load without
// being decoded, as do bodies that are not a PNG or JPEG image. The
// transfer itself is aborted as soon as its body passes maxBytes.
//
// The engine textures behind the pictures belong to this manager; a texture
// removed by RemoveUnusedTexture is disposed at once, and its engine texture
// freed by the engine's next unused-asset sweep (Memory::UnloadUnusedAssets,
// which the memory clean-up before a scene switch runs right after).
//
// Main thread only; one instance per engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Texture.h"
#include "uitk/Objects.h"

namespace TarnCore {

class HTTPRequest;
class HTTPResponse;

class HttpTextureManager {
 public:
  // The texture, or null when the picture could not be had.
  using DoneCall = std::function<void(std::shared_ptr<uitk::Texture> texture)>;
  struct LoadItem {
    std::string url;
    std::string id;
    DoneCall doneCall;
    std::shared_ptr<HTTPRequest> request;  // aborted when the item is removed
    uint64_t serial = 0;
    bool overLimit = false;  // aborted for its size
  };
  struct Limits {
    std::size_t maxBytes = 8 * 1024 * 1024;
    int maxSide = 4096;
  };

  static HttpTextureManager& Instance();
  static bool HasInstance();
  // Process-wide; downloads started afterwards use them.
  static void SetLimits(Limits limits);
  static Limits GetLimits();

  // doneCall runs once: within this call when url is pooled, else on the
  // main thread when the download ends, unless uid was removed before.
  void GetUiTexture(const std::string& uid, const std::string& url, DoneCall doneCall);
  void RemoveLoadTexture(const std::string& uid);
  // Disposes every pooled texture at refCount exactly 0.
  void RemoveUnusedTexture();

  std::size_t PooledCount() const { return _tPool.size(); }
  std::size_t PendingCount() const { return _tLoad.size(); }

  HttpTextureManager();
  ~HttpTextureManager();
  HttpTextureManager(const HttpTextureManager&) = delete;
  HttpTextureManager& operator=(const HttpTextureManager&) = delete;

 private:
  struct Pooled {
    std::shared_ptr<uitk::Texture> texture;
    std::unique_ptr<engine::Texture> image;
  };
  void OnResponse(const std::string& uid, uint64_t serial, const HTTPResponse& response);
  void OnProgress(const std::string& uid, uint64_t serial, int64_t bytes);
  // The pooled texture of a body; null (logged) when it is not a picture
  // within the limits.
  std::shared_ptr<uitk::Texture> Decode(const std::string& url, const std::vector<uint8_t>& body);

  std::map<std::string, Pooled> _tPool;
  std::map<std::string, LoadItem> _tLoad;
  std::vector<std::unique_ptr<engine::Texture>> released_;  // freed by the engine's sweep
  uint64_t serial_ = 0;
  int sweep_ = 0;
};

}  // namespace TarnCore
