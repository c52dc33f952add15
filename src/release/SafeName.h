// The one rule for names that become paths: a manifest's bundleName, a file
// of a game project, a bundle named by a project rule. Such a name is later
// joined to a folder on a phone, a web server and a developer's machine, so
// it must stay below that folder on all of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace TarnRelease {

// Nothing when name is a safe relative path: "/" separated, not empty, not
// rooted, no empty, "." or ".." segment, no backslash, no NUL or other
// control character. Otherwise why not, in a few words ("has a \"..\"
// segment").
std::optional<std::string> UnsafeNameReason(std::string_view name);

inline bool IsSafeRelativeName(std::string_view name) { return !UnsafeNameReason(name); }

}  // namespace TarnRelease
