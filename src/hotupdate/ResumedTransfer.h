// ResumedTransfer: what lets a download cut off mid-file go on from where
// it stopped instead of from zero.
//
// The bytes that arrived stay under the file's kept pending name
// (PendingFile::ResumableName of the expected SHA-256, so bytes meant for
// another release's file are never taken for these). Beside them, the
// companion file holds the server's validator of those bytes (a strong
// ETag, or else Last-Modified), sent back as If-Range: a server whose file
// changed since then answers with the whole file. What is on disk is read
// and hashed again before it is trusted as the start of the file; the
// whole result is checked against the manifest's SHA-256 as always.
//
// Any thread; the functions touch only the files they are given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TarnCore {

class ContentHash;
class PendingFile;

namespace ResumedTransfer {

// Feeds the kept bytes of file into hash and gives their count; empties the
// file (and gives 0) when they cannot be read or number more than expected.
std::int64_t HashKeptBytes(PendingFile& file, ContentHash& hash, std::int64_t expected);

// The validator stored in the companion file, or "" (none, unreadable, or
// not one a request may carry).
std::string ReadValidator(const std::string& companion);
// Stores validator in the companion file; an empty
// one removes the file. Best effort: without it a resume asks without
// If-Range, and the hash still decides.
void WriteValidator(const std::string& companion, const std::string& validator);

// The validator of an answer: a strong ETag, else a Last-Modified date,
// else "". A weak ETag may not be used with If-Range.
std::string ValidatorOf(std::string_view etag, std::string_view lastModified);

// Whether a Content-Range value ("bytes first-last/total") says the body
// goes from offset to the end of a file of expected bytes.
bool RangeFits(std::string_view contentRange, std::int64_t offset, std::int64_t expected);

}  // namespace ResumedTransfer

}  // namespace TarnCore
