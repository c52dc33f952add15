// The pool of web pictures: downloads by load id, the checks a downloaded
// body passes before it is decoded, and the engine textures kept until the
// engine's sweep.
#include "ui/HttpTextureManager.h"

#include <mutex>

#include "core/EngineLocal.h"
#include "core/LogUtil.h"
#include "engine/Memory.h"
#include "net/HTTPRequest.h"
#include "net/HTTPResponse.h"
#include "net/HttpData.h"
#include "ui/TexturePool.h"

namespace TarnCore {

namespace {

EngineLocal<std::unique_ptr<HttpTextureManager>> g_instance;

std::mutex g_limitsLock;
HttpTextureManager::Limits g_limits;

// Picture URLs may carry tokens in their query: the log names the picture
// without it.
std::string ForLog(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

HttpTextureManager& HttpTextureManager::Instance() {
  auto& instance = *g_instance;
  if (!instance) instance = std::make_unique<HttpTextureManager>();
  return *instance;
}

bool HttpTextureManager::HasInstance() { return *g_instance != nullptr; }

void HttpTextureManager::SetLimits(Limits limits) {
  std::lock_guard lock(g_limitsLock);
  g_limits = limits;
}

HttpTextureManager::Limits HttpTextureManager::GetLimits() {
  std::lock_guard lock(g_limitsLock);
  return g_limits;
}

HttpTextureManager::HttpTextureManager() {
  if (engine::Engine::HasCurrent())
    sweep_ = engine::Memory::AddUnusedAssetSweep([] {
      if (HasInstance()) Instance().released_.clear();
    });
}

HttpTextureManager::~HttpTextureManager() {
  // Downloads still out answer nobody.
  for (auto& [uid, item] : _tLoad)
    if (item.request) item.request->Clear();
  if (sweep_ && engine::Engine::HasCurrent() && !engine::Engine::Current().tearingDown())
    engine::Memory::RemoveUnusedAssetSweep(sweep_);
}

void HttpTextureManager::GetUiTexture(const std::string& uid, const std::string& url, DoneCall doneCall) {
  if (auto it = _tPool.find(url); it != _tPool.end()) {
    if (doneCall) doneCall(it->second.texture);
    return;
  }
  RemoveLoadTexture(uid);  // an id given again replaces its earlier download
  auto data = std::make_shared<HttpData>(url);
  data->method("GET");
  data->retryCount(0);
  // The answer finds its item by id and serial: a download replaced under
  // the same id no longer matches.
  const uint64_t serial = ++serial_;
  auto request = std::make_shared<HTTPRequest>(data, [uid, serial](const HTTPResponse& response) {
    if (HasInstance()) Instance().OnResponse(uid, serial, response);
  });
  request->SetDownloadEvent([uid, serial](int64_t bytes) {
    if (HasInstance()) Instance().OnProgress(uid, serial, bytes);
  });
  _tLoad[uid] = LoadItem{url, uid, std::move(doneCall), request, serial};
  request->Start();
}

void HttpTextureManager::RemoveLoadTexture(const std::string& uid) {
  auto it = _tLoad.find(uid);
  if (it == _tLoad.end()) return;
  std::shared_ptr<HTTPRequest> request = std::move(it->second.request);
  _tLoad.erase(it);
  if (request) request->Clear();  // nobody wants the picture: stop fetching it
}

void HttpTextureManager::OnProgress(const std::string& uid, uint64_t serial, int64_t bytes) {
  auto it = _tLoad.find(uid);
  if (it == _tLoad.end() || it->second.serial != serial) return;
  if (it->second.overLimit || bytes <= static_cast<int64_t>(GetLimits().maxBytes)) return;
  // The answer then fails; OnResponse says why.
  it->second.overLimit = true;
  if (it->second.request) it->second.request->Clear();
}

void HttpTextureManager::OnResponse(const std::string& uid, uint64_t serial, const HTTPResponse& response) {
  auto it = _tLoad.find(uid);
  if (it == _tLoad.end() || it->second.serial != serial) return;  // no longer wanted
  LoadItem item = std::move(it->second);
  _tLoad.erase(it);
  std::shared_ptr<uitk::Texture> texture;
  if (auto pooled = _tPool.find(item.url); pooled != _tPool.end()) {
    texture = pooled->second.texture;  // another download of the URL came first
  } else if (item.overLimit) {
    LogUtil::LogWarning("picture " + ForLog(item.url) + " passed the limit of " + std::to_string(GetLimits().maxBytes) +
                        " bytes while downloading; it was stopped");
  } else if (response.Failed() || !response.data) {
    LogUtil::LogWarning("picture " + ForLog(item.url) + " did not download: " + response.Error().value_or("no data"));
  } else {
    texture = Decode(item.url, *response.data);
  }
  if (item.doneCall) item.doneCall(texture);
}

std::shared_ptr<uitk::Texture> HttpTextureManager::Decode(const std::string& url, const std::vector<uint8_t>& body) {
  const Limits limits = GetLimits();
  const std::string name = ForLog(url);
  if (body.size() > limits.maxBytes) {
    LogUtil::LogWarning("picture " + name + " is " + std::to_string(body.size()) + " bytes, over the limit of " +
                        std::to_string(limits.maxBytes));
    return nullptr;
  }
  int width = 0, height = 0;
  if (!engine::Texture::ReadSize(body.data(), body.size(), width, height)) {
    LogUtil::LogWarning("picture " + name + " is not a PNG or JPEG image (" + std::to_string(body.size()) + " bytes)");
    return nullptr;
  }
  if (width > limits.maxSide || height > limits.maxSide) {
    LogUtil::LogWarning("picture " + name + " is " + std::to_string(width) + " x " + std::to_string(height) +
                        ", over the limit of " + std::to_string(limits.maxSide) + " a side");
    return nullptr;
  }
  std::string error;
  auto image = engine::Texture::Decode(url, body.data(), body.size(), error);
  if (!image) {
    LogUtil::LogWarning("picture " + name + " " + error);
    return nullptr;
  }
  auto texture = std::make_shared<uitk::Texture>(image.get(), image->width(), image->height());
  texture->SetKeepSourceOnDispose(true);  // the engine frees the image, in its sweep
  _tPool[url] = Pooled{texture, std::move(image)};
  return texture;
}

void HttpTextureManager::RemoveUnusedTexture() {
  DisposeUnusedTextures(_tPool, [this](Pooled& entry) { released_.push_back(std::move(entry.image)); });
}

}  // namespace TarnCore
