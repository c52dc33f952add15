// Transfer options of the download workers and SimpleHttp.
#include "hotupdate/DownloadTransport.h"

#include "net/CurlTransfer.h"

namespace TarnCore {

namespace {

// The most connections one handle keeps alive. A worker talks to one
// server over at most two connections at a time, so the transport's limit
// of 32 simultaneous connections per server is never reached by three
// workers.
constexpr long kMaxConnections = 32;

}  // namespace

void ConfigureTransfer(CURL* e, const std::string& url, const TransferLimits& limits, char* errorBuffer) {
  errorBuffer[0] = '\0';
  CurlTransfer::SetUp(e, {.url = url, .errorBuffer = errorBuffer, .connectTimeoutMs = limits.connectMs});
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, limits.bufferSize);
  curl_easy_setopt(e, CURLOPT_MAXCONNECTS, kMaxConnections);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
}

}  // namespace TarnCore
