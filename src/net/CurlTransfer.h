// CurlTransfer: what every HTTP transfer of the framework shares on libcurl,
// stated once: the process-wide set-up, the handle pools and the options of
// one transfer (protocols, redirects, certificate checks against the trust
// store setting, time limits).
// HTTPRequest uses it; so does any other transfer (the hot-update downloads),
// so that a check or a limit cannot differ between them.
//
// Process-wide, made on first use and never destroyed (a worker may still
// finish a transfer while the process exits): curl_global_init, once; one
// share handle for DNS answers and TLS sessions, with one lock per kind of
// shared data (a connection cache shared across threads through a share is
// documented as unsafe, so each multi handle keeps its own); a pool of idle
// easy handles, at most 32 kept, so that a fresh request object does not pay
// for a fresh handle and its receive buffer; a pool of idle multi handles,
// the one given back last handed out first, so requests made one after
// another reuse its kept-alive connection.
//
// Threads: every function may be called from any thread. A handle is used by
// one thread at a time, which is all libcurl asks.
#pragma once

#include <curl/curl.h>

#include <string>

namespace TarnCore::CurlTransfer {

// The receive buffer of a transfer, in bytes, and the redirects it follows.
inline constexpr long kReceiveBufferSize = 8192;
inline constexpr long kMaxRedirects = 5;

struct Options {
  std::string url;
  // CURL_ERROR_SIZE bytes that receive the transport's description of a
  // failure; may be null.
  char* errorBuffer = nullptr;
  // Bounds connecting (name lookup, TCP and TLS handshakes), in
  // milliseconds; 0 leaves libcurl's own limit. There is no overall limit: a
  // body may take as long as it takes, so a caller that must bound the wait
  // for the response head does so itself (HTTPRequest's main-thread timer).
  long connectTimeoutMs = 0;
};

// Resets easy and sets the options every transfer has: the URL; no signals
// (transfers run on worker threads); the share; the error buffer; the
// receive buffer; http and https only, for redirects too; redirects followed,
// at most kMaxRedirects; the server's certificate checked against the trust
// store (TrustStore) and its host name against the certificate, so a server
// that does not check out fails the transfer; the connect limit. The caller
// adds its method, headers, body and callbacks.
void SetUp(CURL* easy, const Options& options);

// The certificate authorities HTTPS servers are checked against: a PEM file
// of them, or "" (the default) for the system's trust store. Process-wide;
// transfers set up afterwards use it. A file that cannot be read fails every
// HTTPS transfer; the check itself is never switched off.
void SetTrustStore(std::string caFile);
std::string TrustStore();

// An idle easy handle (SetUp resets it), or a new one; null when libcurl
// cannot make one.
CURL* TakeEasy();
// Keeps the handle for reuse, or cleans it up when enough are kept.
void GiveEasy(CURL* easy);

// An idle multi handle, or a new one (null when libcurl cannot make one).
// Given back with no transfer added.
CURLM* TakeMulti();
void GiveMulti(CURLM* multi);

}  // namespace TarnCore::CurlTransfer
