// A release server for tests: HTTPS on loopback (127.0.0.1, a free port)
// with a throwaway CA made by the openssl tool when the server starts. Each
// path gets a scripted answer (status, raw headers, the body in pieces with
// pauses, gzip, a connection cut mid-body), and a folder can be served for
// every other path. Every response closes its connection.
//
// Depends on OpenSSL (the server side of TLS), zlib (gzip bodies) and the
// `openssl` program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quellmar::test {

// One scripted answer.
struct Response {
  int status = 200;
  // Sent verbatim, in order, after the status line.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, each piece written on its own (the client then often sees one
  // read per piece).
  std::vector<std::string> pieces;
  // Waited before each piece after the first.
  std::chrono::milliseconds pause{0};
  // Adds "Content-Length: <size of the pieces>" unless `headers` holds one.
  bool add_content_length = true;
  // Drops the connection after the pieces without ending TLS properly and
  // without regard to the announced length.
  bool cut_after_pieces = false;
  // When set, the body is this file's content, streamed (pieces ignored).
  std::optional<std::string> file;

  // 200 with `body` in one piece and its length announced.
  static Response text(std::string body, int status = 200);
  // `status` with a Location header.
  static Response redirect(std::string location, int status = 302);
  // 200 with `body` gzip-compressed, "Content-Encoding: gzip" and the
  // compressed length announced.
  static Response gzip(std::string_view body);
};

// What the server received, one per request.
struct ReceivedRequest {
  std::string method;
  std::string path;
  // Header names in lower case, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The certificate files of one server: a CA and a localhost certificate
// (DNS:localhost, IP:127.0.0.1) signed by it, in a temporary folder removed
// with the object.
class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& folder() const { return folder_; }
  std::string ca_pem() const;
  std::string ca_path() const { return folder_ + "/ca.pem"; }
  std::string certificate_path() const { return folder_ + "/server.pem"; }
  std::string key_path() const { return folder_ + "/server.key"; }

 private:
  std::string folder_;
};

class TestReleaseServer {
 public:
  // Listens at once; aborts the test program when it cannot (no openssl, no
  // socket), since no test could run then.
  TestReleaseServer();
  ~TestReleaseServer();
  TestReleaseServer(const TestReleaseServer&) = delete;
  TestReleaseServer& operator=(const TestReleaseServer&) = delete;

  // Answers GETs of `path` (beginning with "/", query included) with
  // `response` from now on, replacing an earlier answer.
  void serve(const std::string& path, Response response);
  // Answers every path without a scripted answer with the file of that name
  // under `folder` (no "..", 404 when missing).
  void serve_folder(const std::string& folder);

  // "https://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;
  // The PEM of the CA that signed the server's certificate.
  std::string ca_pem() const { return certificates_.ca_pem(); }
  const TestCertificates& certificates() const { return certificates_; }

  // Every request received so far, in order.
  std::vector<ReceivedRequest> requests() const;

 private:
  struct Tls;
  void accept_loop();
  void handle(int socket);
  std::optional<Response> answer_for(const std::string& path) const;

  TestCertificates certificates_;
  std::unique_ptr<Tls> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;  // guards everything below
  std::map<std::string, Response> answers_;
  std::optional<std::string> folder_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> open_sockets_;
  std::vector<std::thread> connections_;

  std::thread acceptor_;
};

}  // namespace quellmar::test
