// The loader extension: which manager serves a URL, and the count the
// loader keeps on what it shows.
#include "ui/ExLoader.h"

#include <utility>

#include "core/Guid.h"
#include "core/LogUtil.h"
#include "ui/HttpTextureManager.h"
#include "ui/UiTextureManager.h"

namespace TarnCore {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string WithoutEvery(std::string text, const std::string& part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

}  // namespace

ExLoader::~ExLoader() {
  // Disposal cancels first; this covers a loader freed without it.
  if (!m_loadUid.empty() && HttpTextureManager::HasInstance()) HttpTextureManager::Instance().RemoveLoadTexture(m_loadUid);
}

void ExLoader::LoadExternal() {
  const std::string url = this->url();
  if (StartsWith(url, URL_PREFIX)) {
    const std::string name = WithoutEvery(url, URL_PREFIX);
    if (!name.empty()) {
      if (auto texture = UiTextureManager::Instance().GetUiTexture(name)) {
        Show(std::move(texture));
        return;
      }
    }
  } else if (StartsWith(url, HTTP_PREFIX)) {
    CancelExternal();  // the earlier download's picture is no longer wanted here
    m_loadUid = NewGuid();
    const std::string uid = m_loadUid;
    // Safe to name this loader: its download is removed before it goes.
    HttpTextureManager::Instance().GetUiTexture(uid, url, [this, uid](std::shared_ptr<uitk::Texture> texture) {
      if (m_loadUid != uid) return;
      m_loadUid.clear();
      if (texture) Show(std::move(texture));
      else OnExternalLoadFailed();
    });
    return;
  }
  LogUtil::LogError("can not find : " + url);
  OnExternalLoadFailed();
}

void ExLoader::Show(std::shared_ptr<uitk::Texture> texture) {
  texture->refCount++;
  // The texture shown before stays alive until the toolkit has freed it.
  std::shared_ptr<uitk::Texture> previous = std::exchange(shown_, texture);
  OnExternalLoadSuccess(texture.get());
}

void ExLoader::CancelExternal() {
  if (m_loadUid.empty()) return;
  const std::string uid = std::move(m_loadUid);
  m_loadUid.clear();
  HttpTextureManager::Instance().RemoveLoadTexture(uid);
}

void ExLoader::FreeExternal(uitk::Texture* texture) {
  CancelExternal();
  if (!texture) return;
  texture->refCount--;
  if (shown_.get() == texture) shown_.reset();  // after the count: this may be its last owner
}

}  // namespace TarnCore
