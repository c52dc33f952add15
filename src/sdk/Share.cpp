// The share bridge: one native call per operation, arguments in order.
#include "sdk/Share.h"

#include "sdk/SDKHelper.h"
#include "vantcore/vantcore.h"

namespace TarnCore {

// Forwards each sharing request to the native vantcore library as plain C strings and integers.
// The class holds no state and returns nothing, so a caller learns no outcome here. The pointers
// come from the caller's strings and are only good while those strings live unchanged; an empty
// string crosses as a pointer to an empty C string, not as null.
void Share::Prepare() { VANTCORE_CALL(CSharePrepare); }

void Share::ShareText(const std::string& text, int32_t scene) { VANTCORE_CALL(CShareShareText, text.c_str(), scene); }

void Share::ShareImage(const std::string& shareImage, const std::string& thumbImage, const std::string& tagName,
                       const std::string& description, const std::string& title, const std::string& messageExt,
                       const std::string& action, int32_t scene, int32_t shareType) {
  // Seven arguments of the same pointer type stand in a row, so a swapped pair would still
  // compile; note that description comes before title.
  VANTCORE_CALL(CShareShareImage, shareImage.c_str(), thumbImage.c_str(), tagName.c_str(), description.c_str(),
                title.c_str(), messageExt.c_str(), action.c_str(), scene, shareType);
}

void Share::ShareMusicURL(const std::string& musicURL, const std::string& dataURL, const std::string& description,
                          const std::string& title, const std::string& thumbImage, int32_t scene) {
  // The music address and the data address are separate strings, in that order.
  VANTCORE_CALL(CShareShareMusicURL, musicURL.c_str(), dataURL.c_str(), description.c_str(), title.c_str(),
                thumbImage.c_str(), scene);
}

void Share::ShareVideoURL(const std::string& videoURL, const std::string& description, const std::string& title,
                          const std::string& thumbImage, int32_t scene) {
  VANTCORE_CALL(CShareShareVideoURL, videoURL.c_str(), description.c_str(), title.c_str(), thumbImage.c_str(),
                scene);
}

void Share::ShareLinkURL(const std::string& urlstring, const std::string& tagName, const std::string& description,
                         const std::string& title, const std::string& thumbImage, int32_t scene) {
  VANTCORE_CALL(CShareShareLinkURL, urlstring.c_str(), tagName.c_str(), description.c_str(), title.c_str(),
                thumbImage.c_str(), scene);
}

}  // namespace TarnCore
