// An HTTP test server on a free port of 127.0.0.1, served from a thread of
// its own. The caller stops the server and joins the thread itself, at the
// point its test needs (before the requests still out are drained, say).
#pragma once

#include <chrono>
#include <thread>

#include <httplib.h>

namespace tarn_test {

// Binds server (or a TLS server) and starts serving it on thread; returns
// the port once the server accepts connections.
inline int ServeOnLoopback(httplib::Server& server, std::thread& thread) {
  const int port = server.bind_to_any_port("127.0.0.1");
  thread = std::thread([&server] { server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

}  // namespace tarn_test
