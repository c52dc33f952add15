// Globally unique ids in their text form ("1b4e28ba-2fa1-11d2-883f-0016d3cca427",
// lower case), from libuuid's random generator: names of temporary files
// beside the ones they replace, ids of downloads in flight. Any thread.
#pragma once

#include <uuid/uuid.h>

#include <string>

namespace TarnCore {

inline std::string NewGuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace TarnCore
