// A download worker's patched files: the patch streams from the server
// into the decoder, which writes the file beside its target.
#include <curl/curl.h>

#include <atomic>
#include <optional>

#include "core/LogUtil.h"
#include "hotupdate/DownloadThread.h"
#include "hotupdate/DownloadTransport.h"
#include "hotupdate/ResDownloader.h"
#include "net/HTTPRequest.h"
#include "net/HttpData.h"
#include "resources/BinaryPatch.h"
#include "resources/ContentHash.h"
#include "resources/PendingFile.h"

namespace TarnCore {

namespace {

// Fetches a patch on the worker's own thread, feeding each piece to the decoder as it arrives, so
// the new file is built without storing the patch. MayPatch tells RunFiles whether a file has to
// wait until it can run alone; FetchPatched then does the blocking transfer, with PatchTransfer
// carrying state between it and the two callbacks. A null result makes Begin go on to the whole
// file, unless the worker was stopped.
struct PatchTransfer {
  CURL* easy = nullptr;
  const std::atomic<bool>* stopped = nullptr;
  BinaryPatch::Applier* applier = nullptr;
  ContentHash hash;
  int64_t limit = 0;
  int64_t received = 0;
  bool badStatus = false;
  bool oversize = false;
  bool undecodable = false;
};

// Returning 0 for a non-empty piece makes the transport fail with a write error, so a flag is set
// first to tell FetchPatched the real cause.
size_t WritePatch(char* bytes, size_t size, size_t count, void* user) {
  auto& t = *static_cast<PatchTransfer*>(user);
  const size_t n = size * count;
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  if (code != 200) {
    t.badStatus = true;
    return 0;
  }
  t.received += static_cast<int64_t>(n);
  // Checked before the piece is hashed or decoded: with a limit of 1000 and 900 bytes received, a
  // piece of 200 makes 1100 and ends the transfer.
  if (t.received > t.limit) {
    t.oversize = true;
    return 0;
  }
  t.hash.Update(bytes, n);
  if (!t.applier->Feed(bytes, n)) {
    t.undecodable = true;
    return 0;
  }
  return n;
}

// A non-zero return aborts the transfer, which is how a stop reaches the blocking perform call.
int PatchProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<PatchTransfer*>(user)->stopped->load() ? 1 : 0;
}

// The patch replaces the file's request: it pays whenever it is smaller.
// The list's cost was weighed before it was fetched (ResDownloader::Patches).
const PatchEntry* UsablePatch(const PatchList* list, const std::string& name, const std::string& sourceHash,
                              int64_t fileSize) {
  const PatchEntry* patch = list ? list->Find(name, sourceHash) : nullptr;
  // Equal sizes are refused too: a 500-byte patch for a 500-byte file saves nothing.
  return patch && patch->patchSize < fileSize ? patch : nullptr;
}

}  // namespace

// True may be only a maybe: while the list is not ready the file is held back to run alone, and
// FetchPatched decides later.
bool DownloadThread::MayPatch(const std::string& name, const Expected& expected) const {
  if (!ContentHash::Checks(expected.hash) || expected.fileSize <= 0) return false;
  const auto source = _parent->PatchSourceOf(name);
  if (!source || source->hash == expected.hash) return false;
  // Asking may fetch the list.
  if (!_parent->PatchListReady()) return true;
  return UsablePatch(_parent->Patches(), name, source->hash, expected.fileSize) != nullptr;
}

std::unique_ptr<PendingFile> DownloadThread::FetchPatched(void* handle, const std::string& name,
                                                          const Expected& expected) {
  const auto source = _parent->PatchSourceOf(name);
  if (!source || source->hash == expected.hash) return nullptr;
  const PatchEntry* patch = UsablePatch(_parent->Patches(), name, source->hash, expected.fileSize);
  if (!patch) return nullptr;
  const std::string url = _baseUrl + HttpData::EscapePath(patch->patch);
  auto fallBack = [&](const std::string& why) -> std::unique_ptr<PendingFile> {
    LogUtil::LogWarning("the patch " + url + " of " + name + " failed (" + why + "); fetching the whole file");
    return nullptr;
  };
  auto file = _parent->BeginAssetBundleFile(name);
  if (!file) return fallBack("its file could not be made");
  BinaryPatch::Applier applier(source->path, source->offset, source->length, file->temporary(), expected.fileSize);
  auto* easy = static_cast<CURL*>(handle);
  PatchTransfer t;
  t.easy = easy;
  t.stopped = &_stopped;
  t.applier = &applier;
  t.limit = patch->patchSize;
  char errorText[CURL_ERROR_SIZE];
  ConfigureTransfer(easy, url, TransferLimits{}, errorText);
  // The handle still points at t after this function returns, so its next transfer must set its
  // own callbacks first, as Prepare does.
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WritePatch);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &PatchProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  const CURLcode result = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  // No warning here, since Begin sees the same flag and abandons the file instead of fetching it
  // whole.
  if (_stopped.load()) return nullptr;
  // The flags are tested before result, because a callback's refusal would otherwise show only as
  // a general write error.
  if (t.badStatus || (result == CURLE_OK && code != 200))
    return fallBack("the server answered " + HTTPRequest::StatusName(code));
  if (t.oversize) return fallBack("it is larger than the listed " + std::to_string(patch->patchSize) + " bytes");
  if (t.undecodable) return fallBack(applier.error());
  if (result != CURLE_OK) return fallBack(errorText[0] ? errorText : curl_easy_strerror(result));
  // Only a short body gets here; a longer one was caught as oversize.
  if (t.received != patch->patchSize)
    return fallBack("it has " + std::to_string(t.received) + " bytes, not " + std::to_string(patch->patchSize));
  if (t.hash.HexDigest() != patch->patchHash) return fallBack("its bytes are not the listed ones");
  if (!applier.Finish()) return fallBack(applier.error());
  // The earlier hash covers the patch's bytes, this one the file made from them, so a wrong source
  // is caught as well.
  if (applier.sha256() != expected.hash)
    return fallBack("it makes bytes of hash " + applier.sha256() + ", not " + expected.hash);
  return file;
}

}  // namespace TarnCore
