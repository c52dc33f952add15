// Share: hands text, an image, or a music, video or link address to the
// phone's sharing service through vantcore. The service reports nothing back
// through this bridge.
#pragma once

#include <cstdint>
#include <string>

namespace TarnCore {

class Share {
 public:
  static constexpr const char* VANTCoreDLL = "vantcore";

  void Prepare();
  void ShareText(const std::string& text, int32_t scene);
  void ShareImage(const std::string& shareImage, const std::string& thumbImage, const std::string& tagName,
                  const std::string& description, const std::string& title, const std::string& messageExt,
                  const std::string& action, int32_t scene, int32_t shareType);
  void ShareMusicURL(const std::string& musicURL, const std::string& dataURL, const std::string& description,
                     const std::string& title, const std::string& thumbImage, int32_t scene);
  void ShareVideoURL(const std::string& videoURL, const std::string& description, const std::string& title,
                     const std::string& thumbImage, int32_t scene);
  void ShareLinkURL(const std::string& urlstring, const std::string& tagName, const std::string& description,
                    const std::string& title, const std::string& thumbImage, int32_t scene);
};

}  // namespace TarnCore
