#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace corvane::updater::testing {
namespace {

// The program's output is discarded, and any nonzero exit status becomes an exception naming the
// whole command, so a failed certificate step stops test setup at once.
void run_openssl(const std::string& args) {
  std::string command = std::string(OPENSSL_PROGRAM) + " " + args + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes make the shell pass a path containing spaces as one argument.
std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// Port 0 lets the kernel pick a free port, and getsockname reads back the one it chose into the
// out-parameter. The socket is bound but not listening, and it is closed before the throw if bind
// fails.
int bound_socket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Only 200 and 404 get their standard phrase; any other status is sent with the phrase "Other".
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Other";
  }
}

}  // namespace

// The extension file is written first because the signing step reads it. The CA comes next because
// signing needs its key and certificate. ca.key, server.csr and server.ext stay in dir beside the
// three returned files.
TestCertificates TestCertificates::make(const std::filesystem::path& dir) {
  TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  auto ca_key = dir / "ca.key";
  auto csr = dir / "server.csr";
  auto ext = dir / "server.ext";
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                        "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
  // Self-signed P-256 CA with no passphrase on its key, limited to signing certificates and
  // revocation lists.
  run_openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj '/CN=Corvane Test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
      quoted(ca_key) + " -out " + quoted(c.ca_file));
  // The subject here is nominal; the address the client checks comes from the extension file
  // applied at signing.
  run_openssl(
      "req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-subj /CN=127.0.0.1 -keyout " +
      quoted(c.key_file) + " -out " + quoted(csr));
  run_openssl("x509 -req -days 2 -in " + quoted(csr) + " -CA " + quoted(c.ca_file) + " -CAkey " +
              quoted(ca_key) + " -CAcreateserial -extfile " + quoted(ext) + " -out " +
              quoted(c.cert_file));
  return c;
}

// Each failure releases what was already made before throwing. The thread starts last, so run only
// ever sees a loaded context and a listening socket. The backlog of 8 queues clients while the
// worker serves one.
TestHttpsServer::TestHttpsServer(const TestCertificates& certs) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, certs.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, certs.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    if (ctx_) SSL_CTX_free(ctx_);
    throw std::runtime_error("server certificate");
  }
  listen_fd_ = bound_socket(port_);
  if (::listen(listen_fd_, 8) != 0) {
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
    throw std::runtime_error("listen");
  }
  thread_ = std::thread([this] { run(); });
}

// stop_ ends run's loop within one 50 ms poll. Clearing held_ and notifying wakes a handler
// blocked in wait, without which join would hang. The socket and context are freed only after join
// because the worker uses both.
TestHttpsServer::~TestHttpsServer() {
  stop_ = true;
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(ctx_);
}

std::string TestHttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// A later call for the same path replaces the earlier answer. Paths match the request target
// exactly, query string included.
void TestHttpsServer::serve(const std::string& path, std::string body, int status) {
  std::lock_guard lock(mutex_);
  answers_[path] = Answer{status, std::move(body)};
}

// Returns a copy taken under the lock, so the caller can read it while the worker keeps appending.
std::vector<SeenRequest> TestHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void TestHttpsServer::hold(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  released_.notify_all();
}

// Connections are handled inline, so a second client waits in the backlog until the first is
// closed. The 5-second socket timeouts stop a silent client from blocking SSL_read or SSL_write
// indefinitely.
void TestHttpsServer::run() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    handle(fd);
    ::close(fd);
  }
}

void TestHttpsServer::handle(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  // Clearing the thread's OpenSSL error queue keeps a failed handshake's errors from showing up in
  // later calls on this thread.
  if (SSL_accept(ssl) != 1) {
    // A client that refuses our certificate ends here.
    SSL_free(ssl);
    ERR_clear_error();
    return;
  }
  std::string request;
  char buf[4096];
  // Reads until the blank line ending the headers, or until 64 KiB have arrived; any body is left
  // unread. A read error or close stops the loop with whatever came in.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  SeenRequest seen;
  // Without a blank line head_end is npos, and head becomes the whole request.
  auto head_end = request.find("\r\n\r\n");
  std::string head = request.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  // For "GET /corvane/update.json HTTP/1.1", method becomes "GET" and path "/corvane/update.json".
  // With fewer than two spaces both stay empty.
  std::string first = head.substr(0, line_end);
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  if (sp1 != std::string::npos && sp2 != std::string::npos) {
    seen.method = first.substr(0, sp1);
    seen.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
  }
  for (std::size_t pos = line_end; pos != std::string::npos && pos < head.size();) {
    std::size_t start = pos + 2;
    std::size_t end = head.find("\r\n", start);
    std::string line = head.substr(start, end == std::string::npos ? end : end - start);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      seen.headers[name] = value;
    }
    pos = end;
  }

  Answer answer{404, "not found"};
  {
    // The request is recorded before the wait, so requests() shows a held request that is still
    // unanswered. The answer is looked up only after release, so serve calls made during a hold
    // take effect.
    std::unique_lock lock(mutex_);
    seen_.push_back(seen);
    released_.wait(lock, [this] { return !held_; });
    if (auto it = answers_.find(seen.path); it != answers_.end()) answer = it->second;
  }
  std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                         "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + answer.body;
  std::size_t sent = 0;
  // Repeats partial writes until the whole response is sent, stopping at the first failure.
  while (sent < response.size()) {
    int n = SSL_write(ssl, response.data() + sent, static_cast<int>(response.size() - sent));
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ERR_clear_error();
}

// Binding without listening makes connections to the port refused, while keeping the port reserved
// until destruction.
ClosedPort::ClosedPort() {
  fd_ = bound_socket(port_);
}
ClosedPort::~ClosedPort() {
  ::close(fd_);
}

}  // namespace corvane::updater::testing
