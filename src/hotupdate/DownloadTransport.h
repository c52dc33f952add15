// The libcurl side of the hot update's own transfers: the download workers
// (DownloadThread) and ResDownloader::SimpleHttp. Blocking transfers on easy
// handles, unlike the main thread's HTTP requests, but with the same checks:
// what every transfer has (the share, protocols, redirects, certificate and
// host checks, the connect limit) comes from CurlTransfer::SetUp; this adds
// only what the downloads need beyond it.
//
// Limits: connecting may take connectMs; a transfer that moves fewer than
// one byte per second for stallSeconds fails (a server that stalls before
// the head or mid-body); reads go through a bufferSize receive buffer; a
// handle keeps at most 32 connections alive.
//
// Any thread; one handle is used by one thread at a time. Handles come from
// and go back to CurlTransfer's pool (TakeEasy, GiveEasy).
#pragma once

#include <string>

#include <curl/curl.h>

namespace TarnCore {

struct TransferLimits {
  long connectMs = 10000;
  long stallSeconds = 10;
  // Large enough that one read empties what the kernel has queued: reads
  // smaller than the grown receive window leave bytes behind, the window
  // update then waits for the delayed acknowledgement, and a server that
  // corks its sendfile answers (nginx's sendfile with tcp_nopush) stalls
  // about 40 ms on a file's last partial segment.
  long bufferSize = 512 * 1024;
};

// Resets easy and gives it the options of one GET of url; errorBuffer
// (CURL_ERROR_SIZE bytes) receives libcurl's description of a failure.
// Body, head and progress callbacks are the caller's.
void ConfigureTransfer(CURL* easy, const std::string& url, const TransferLimits& limits, char* errorBuffer);

}  // namespace TarnCore
