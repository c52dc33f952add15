// Key files are created exclusively and with their final permissions from
// the first byte: a private key is never readable by others, not even for
// the moment between a write and a chmod.
#include "release/KeyFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "resources/ReleaseSignature.h"
#include "resources/WriteAll.h"

namespace TarnRelease {

namespace fs = std::filesystem;

namespace {

void WriteNewFile(const fs::path& path, const std::string& bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    const int error = errno;
    throw std::runtime_error(path.string() + (error == EEXIST ? " exists already; it is left as it is"
                                                              : std::string(": ") + std::strerror(error)));
  }
  if (const int error = TarnCore::WriteAll(fd, bytes.data(), bytes.size())) {
    ::close(fd);
    ::unlink(path.c_str());
    throw std::runtime_error(path.string() + ": " + std::strerror(error));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    throw std::runtime_error(path.string() + ": " + std::strerror(error));
  }
}

}  // namespace

KeyFiles WriteKeyFiles(const fs::path& dir) {
  KeyFiles files{dir / kPrivateKeyFileName, dir / kPublicKeyFileName, ""};
  for (const fs::path& p : {files.privateKey, files.publicKey})
    if (fs::exists(fs::symlink_status(p))) throw std::runtime_error(p.string() + " exists already; it is left as it is");
  const TarnCore::ReleaseSignature::KeyPair pair = TarnCore::ReleaseSignature::GenerateKeyPair();
  WriteNewFile(files.privateKey, pair.privatePem, 0600);
  try {
    WriteNewFile(files.publicKey, pair.publicPem, 0644);
  } catch (...) {
    ::unlink(files.privateKey.c_str());
    throw;
  }
  files.releaseKey = pair.releaseKey;
  return files;
}

}  // namespace TarnRelease
