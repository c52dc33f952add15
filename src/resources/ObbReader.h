// ObbReader: the expansion file the store delivers beside the package, read as
// a zip archive of bare relative names ("assetinfo.json", no "assets/"
// prefix). Callers name an entry by the expansion file's path, "/" and the
// name; a path that does not contain the expansion file's path names nothing.
#pragma once

#include "resources/ArchiveReader.h"

namespace TarnCore {

class ObbReader : public ArchiveReader {
 public:
  // Created on first use, for the expansion file the device reports. Only
  // created when the search roots include the expansion file (FileUtils::IsUseObb).
  static ObbReader& Instance();

  const std::string& ObbPath() const { return m_obbPath; }

 protected:
  std::string EntryNameFor(const std::string& pathOrName) const override;

 private:
  explicit ObbReader(std::string obbPath);
  std::string m_obbPath;
};

}  // namespace TarnCore
