// Files the tests build their fixtures from, written as the packer writes
// them: zip archives (libzip) for packages, expansion files and bundles, PNG
// and JPEG images (stb), and PCM wave files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarn_test {

// One archive entry: a name ending in "/" is a folder entry.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes a zip archive at path (parent folders created) with the entries in
// the given order, deflated unless store is set; throws on failure.
void WriteZip(const std::string& path, const ZipEntries& entries, bool store = false);

// Rewrites the archive at path so that the entry named name declares size
// uncompressed bytes, in its local header and in the central directory,
// whatever it really holds: a damaged or hostile archive.
void ClaimEntrySize(const std::string& path, const std::string& name, std::uint32_t size);

// The application package of the device in deviceDir (its base.apk), with
// files named relative to the package's pkg folder ("Lua/Main.lua").
void WritePackage(const std::string& deviceDir, const ZipEntries& pkgFiles);

// A w x h image whose pixel (x, y) is (x * 10, y * 10, 200, 255).
std::string PngImage(int w, int h);
std::string JpegImage(int w, int h);

// A silent 16-bit PCM wave file.
std::string WaveFile(int channels, int rate, int frames);

}  // namespace tarn_test
