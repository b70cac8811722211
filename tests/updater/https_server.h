#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

namespace corvane::updater::testing {

// A certificate authority and a server certificate for 127.0.0.1, made with the
// openssl program in `dir`.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
  static TestCertificates make(const std::filesystem::path& dir);
};

struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
};

// A small HTTPS server on 127.0.0.1 and a free port, one connection at a time.
class TestHttpsServer {
 public:
  explicit TestHttpsServer(const TestCertificates& certs);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  std::string url(const std::string& path) const;
  void serve(const std::string& path, std::string body, int status = 200);
  std::vector<SeenRequest> requests() const;
  // While held, requests wait unanswered.
  void hold(bool held);

 private:
  struct Answer {
    int status;
    std::string body;
  };
  void run();
  void handle(int fd);

  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::map<std::string, Answer> answers_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: bound but not listening, so
// connections are refused and no one else takes it meanwhile.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace corvane::updater::testing
