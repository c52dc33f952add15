// Writing a file so that readers (the next start above all) only ever see
// its old content or its new content, whole: the bytes go to a temporary
// name beside the target and one rename puts them in place. Writing straight
// to the final name instead leaves a truncated file behind when the process
// is killed half-way, and the next start trusts it.
//
// The version records, the downloaded files and the copies out of the
// package and the expansion file all write this way. Any thread; callers
// keep two writers off one target.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace TarnCore {

// Writes through write(fd, path) into target + a fresh GUID (a file opened for
// writing, truncated), then renames it over target. With durable the file is
// flushed to disk before the rename and the directory after it, so the
// result also survives a power cut. False when the temporary file is gone
// before the rename (target untouched); a failure of write or of the file
// system throws std::runtime_error, removes the temporary file and leaves
// target as it was. Missing parent folders are made.
bool ReplaceFile(const std::string& target, bool durable,
                 const std::function<void(int fd, const std::string& path)>& write);

// Writes all of data to fd (path names it in the error); throws on failure.
void WriteAll(int fd, std::string_view data, const std::string& path);

}  // namespace TarnCore
