// ExLoader: the framework's loader widget, made by the toolkit for every
// loader of every package once ExUIPackage has set the toolkit up. Package
// images ("ui://") the toolkit serves itself; of the other URLs it shows
//   "tex://" + resource name   a sprite of the game's bundles (UiTextureManager);
//   "https://..."              a picture on the web (HttpTextureManager).
// Anything else, an empty name or a name that does not load logs
// "can not find : " + url and shows nothing.
//
// The loader counts itself on the texture it shows (refCount + 1, - 1 when
// it lets go) and keeps the texture alive while it shows it. A web picture
// arrives later: a new URL or disposal before then abandons that download,
// so its answer never reaches a loader that went away or moved on.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "uitk/Objects.h"

namespace TarnCore {

class ExLoader : public uitk::Loader {
 public:
  static constexpr const char* URL_PREFIX = "tex://";
  static constexpr const char* HTTP_PREFIX = "https://";

  ~ExLoader() override;
  // The id of this loader's web download in flight; "" when none.
  const std::string& loadUid() const { return m_loadUid; }

 protected:
  void LoadExternal() override;
  void FreeExternal(uitk::Texture* texture) override;
  void CancelExternal() override;

 private:
  void Show(std::shared_ptr<uitk::Texture> texture);

  std::string m_loadUid;
  std::shared_ptr<uitk::Texture> shown_;
};

}  // namespace TarnCore
