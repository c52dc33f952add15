// DownloadThread: one download worker of ResDownloader. It fetches its
// names on one background thread and reports each file's outcome to the
// parent in the order of its names. Two transfers run at once, each on a
// libcurl handle of its own within one multi handle (so the connections
// stay alive): while one file's last bytes are stored and recorded, the
// next file's answer is already on its way, which on a server near by is
// most of what a file of an update costs. A file that waits for the one
// before it keeps its checked bytes under their temporary name until its
// turn.
//
// Per file: GET _baseUrl + name (connect within 10 s; fewer than one byte
// per second for 10 s fails the file); a status other than 200 or 206
// fails it with the status's name; the body is received in pieces of up to
// TransferLimits' bufferSize (512 KiB), written in batches of at most
// 256 KiB to the file's temporary name in the update directory
// (ResDownloader::BeginAssetBundleFile) and hashed, so a file of any size
// costs a receive buffer and a batch of memory; the transfer ends as soon
// as the body passes the expected size. A body of exactly that size (and,
// for a SHA-256 hash, that digest) is renamed to its final name; anything
// else deletes the temporary file. A failed file is not tried again in the
// same download.
//
// A file with a SHA-256 hash is written under its kept name instead
// (ResumedTransfer.h): a transfer cut mid-body (a reset, a stall, a close,
// a stop) leaves what arrived there, and the next download of the same
// bytes hashes them again and asks for the rest ("Range: bytes=N-", with
// If-Range when the server gave a validator). Only a 206 whose
// Content-Range starts at N and runs to the file's end is appended; a 200
// replaces the kept bytes; any other partial answer (or a 416) drops them
// and the file is asked for once more, whole, in the same download.
//
// Before any of that, a file whose installed bytes the release's patch
// list names as the source of a patch smaller than the file is made from
// that patch, streamed into a temporary file, with no other transfer of
// the worker running; any failure falls back to the whole file in the same
// attempt.
//
// The thread is detached and holds this object and the parent alive; it
// touches nothing else. Dispose flags it: the transfers in progress are
// aborted from their progress callbacks and nothing more is reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "resources/AssetTotalInfo.h"

namespace TarnCore {

class PendingFile;
class ResDownloader;

class DownloadThread : public std::enable_shared_from_this<DownloadThread> {
 public:
  // Copies the parent's base URL and its list of kept files now (the
  // parent makes its workers under its lock).
  explicit DownloadThread(std::shared_ptr<ResDownloader> parent);

  // Appends the entry's name with its expected size and hash.
  void AddTask(const AssetInfo& assetInfo);
  void Start();
  bool IsThreadEnd() const { return _ended.load(); }
  void Dispose() { _stopped.store(true); }
  bool IsStopped() const { return _stopped.load(); }

  const std::vector<std::string>& tasks() const { return _tasks; }

 private:
  struct Expected {
    int64_t fileSize = 0;
    std::string hash;
  };
  // A transfer's handle and its batch of unwritten bytes, kept from file
  // to file; one file from its first request to its report (both in
  // DownloadThread.cpp).
  struct Slot;
  class FileFetch;
  void Run();
  void RunFiles(void* multi, Slot* slots, size_t slotCount);
  // Whether name may be made from a patch, which is fetched with no other
  // transfer running (DownloadPatch.cpp).
  bool MayPatch(const std::string& name, const Expected& expected) const;
  // The file made from a patch of the installed bytes (DownloadPatch.cpp),
  // checked as a whole file is; null, with a log line, when there is no
  // patch to use or it failed, and the whole file is fetched.
  std::unique_ptr<PendingFile> FetchPatched(void* easy, const std::string& name, const Expected& expected);

  std::shared_ptr<ResDownloader> _parent;
  std::vector<std::string> _tasks;
  std::unordered_map<std::string, Expected> _sizeDic;
  std::string _baseUrl;
  // The parent's kept files on disk at the start (ResDownloader::_keptOnDisk).
  std::set<std::string> _keptOnDisk;
  std::thread _thread;
  std::atomic<bool> _stopped{false};
  std::atomic<bool> _ended{false};
};

}  // namespace TarnCore
