// ApkReader: the application package (on Android the engine data path is the
// package file itself) read as a zip archive. Only entries under "assets/"
// are indexed; a caller names them either by a full streaming-assets path
// ("jar:file://<package>!/assets/pkg/x") or by a name relative to the
// package's asset folder ("pkg/x"); both mean the entry "assets/pkg/x".
#pragma once

#include "resources/ArchiveReader.h"

namespace TarnCore {

class ApkReader : public ArchiveReader {
 public:
  // Created on first use, for the engine's package; lives as long as that
  // engine (the process, outside tests).
  static ApkReader& Instance();

 protected:
  std::string EntryNameFor(const std::string& pathOrName) const override;

 private:
  ApkReader();
  std::string m_streamingAssetsPath;
};

}  // namespace TarnCore
