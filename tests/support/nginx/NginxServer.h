// An nginx serving a folder on 127.0.0.1, for tests and benchmarks that
// want a real static web server in front of a release (as a CDN serves
// it). Its configuration, logs and pid live in a temporary folder of its
// own; it listens on a port nobody else holds and is stopped by its pid.
//
//   tarn_test::NginxServer nginx(root);
//   if (!nginx.Available()) GTEST_SKIP() << nginx.Problem();
//   nginx.Url("/hot_update/...")
//
// A test of a configuration of its own (a published server block) gives the
// block, with "@PORT@" and "@ROOT@" where the port and the folder go.
#pragma once

#include <sys/types.h>

#include <string>

namespace tarn_test {

class NginxServer {
 public:
  // Starts nginx on root (files readable by nginx's worker user); waits at
  // most a few seconds for it to answer. Not available when nginx is not
  // installed or would not start.
  explicit NginxServer(const std::string& root);
  NginxServer(const std::string& root, const std::string& serverBlock);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool Available() const { return pid_ > 0; }
  const std::string& Problem() const { return problem_; }
  int port() const { return port_; }
  std::string Origin() const;                   // "http://127.0.0.1:<port>"
  std::string Url(const std::string& path) const;  // Origin() + path

  // The nginx program this machine has, or "" when there is none.
  static std::string Program();

 private:
  void Start(const std::string& root, const std::string& serverBlock);
  bool StartOn(const std::string& program, const std::string& root, const std::string& serverBlock, int port);
  void Stop();

  std::string dir_;
  std::string problem_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tarn_test
