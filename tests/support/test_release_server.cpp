// The loopback HTTPS test server: one thread accepts, one thread per
// connection reads a request head, answers it as scripted and closes. TLS is
// OpenSSL's server side with certificates the openssl program made for this
// server alone.
#include "test_release_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch.hpp"

namespace quellmar::test {
namespace {

// Answers HTTPS requests on the loopback address with scripted responses or files from a folder,
// and logs the requests it has read. The constructor sets up TLS, binds a port and starts the
// accepting thread, which starts a thread for each connection it takes on. That thread does the
// handshake, reads one request head, logs it, looks up the answer and sends it. A mutex guards the
// answers, the folder, the log, the open sockets and the thread list, which these threads and the
// test share. Destruction joins the accepting thread before the connection threads.
[[noreturn]] void fail(const std::string& what) {
  abort_support("test release server", what);
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text made only of blanks has no first position to cut from and gives an empty string.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool write_all(SSL* ssl, std::string_view bytes) {
  // Empty input counts as sent without a call, since a return of 0 from SSL_write would pass for a
  // failure and stop the pieces after it.
  while (!bytes.empty()) {
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The request head, or nullopt when the peer went away first.
std::optional<ReceivedRequest> read_request(SSL* ssl) {
  std::string head;
  char buffer[4096];
  // The blank line may arrive split over two reads, so the whole text so far is searched each
  // time.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
    if (head.size() > 65536) return std::nullopt;
  }
  std::istringstream lines(head.substr(0, head.find("\r\n\r\n")));
  ReceivedRequest request;
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  // Whitespace splits the line: "GET /a HTTP/1.1" gives the method GET and the path /a; the
  // version stays unread.
  first >> request.method >> request.path;
  while (std::getline(lines, line)) {
    // The first colon separates, so "Host: localhost:8443" becomes "host" and "localhost:8443".
    // Trimming also drops the carriage return that getline leaves.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  return request;
}

}  // namespace

Response Response::text(std::string body, int status) {
  Response response;
  response.status = status;
  response.pieces.push_back(std::move(body));
  return response;
}

Response Response::redirect(std::string location, int status) {
  Response response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

Response Response::gzip(std::string_view body) {
  z_stream stream{};
  // 16 + 15 window bits: a gzip wrapper instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    fail("deflateInit2");
  }
  // deflateBound gives the largest size the output can need, so a single deflate call with
  // Z_FINISH can complete the stream; the string is cut to the real length afterwards.
  std::string compressed(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("deflate");
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  Response response = text(std::move(compressed));
  response.headers.emplace_back("Content-Encoding", "gzip");
  return response;
}

TestCertificates::TestCertificates() : folder_(make_temporary_folder("quellmar-tls-")) {
  const std::string& d = folder_;
  // -nodes leaves the private keys unencrypted, so neither openssl nor the server needs a
  // passphrase.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run_quietly("openssl req -x509" + ec + " -days 2 -subj '/CN=Quellmar test CA' -keyout '" + d +
              "/ca.key' -out '" + d + "/ca.pem'");
  run_quietly("openssl req" + ec + " -subj '/CN=localhost' -keyout '" + d + "/server.key' -out '" +
              d + "/server.csr'");
  // The unnamed stream closes at the end of this statement, so the file is complete before openssl
  // reads it. The IP entry is needed because base_url() names the server by address, not as
  // localhost.
  std::ofstream(d + "/server.ext")
      << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  run_quietly("openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
              "/ca.key' -CAcreateserial -days 2 -extfile '" + d + "/server.ext' -out '" + d +
              "/server.pem'");
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TestCertificates::ca_pem() const {
  std::ifstream in(ca_path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Owns the context from which each connection's SSL object is made.
struct TestReleaseServer::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

TestReleaseServer::TestReleaseServer() : tls_(std::make_unique<Tls>()) {
  // A client that hangs up mid-body must not kill the test program.
  std::signal(SIGPIPE, SIG_IGN);
  tls_->context = SSL_CTX_new(TLS_server_method());
  if (tls_->context == nullptr ||
      SSL_CTX_use_certificate_chain_file(tls_->context, certificates_.certificate_path().c_str()) !=
          1 ||
      SSL_CTX_use_PrivateKey_file(tls_->context, certificates_.key_path().c_str(),
                                  SSL_FILETYPE_PEM) != 1) {
    fail("cannot set up TLS");
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one and several servers can run side by side;
  // getsockname then tells which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    fail("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and its connections use the TLS context.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestReleaseServer::~TestReleaseServer() {
  // Set before the shutdown, so that the accepting thread sees it when accept fails and returns
  // instead of trying again.
  stopping_ = true;
  // shutdown() wakes the blocked accept() and every blocked read or write.
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    for (const int socket : open_sockets_) ::shutdown(socket, SHUT_RDWR);
    // The threads are moved out and joined without the lock: each takes the mutex to remove its
    // socket, so joining under it would deadlock. With the accepting thread gone, none can be
    // added.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection.join();
  ::close(listener_);
}

void TestReleaseServer::serve(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(response);
}

void TestReleaseServer::serve_folder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
}

std::string TestReleaseServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<ReceivedRequest> TestReleaseServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestReleaseServer::accept_loop() {
  while (!stopping_) {
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    // Stopping may have begun between accept and the lock; the connection is then dropped without
    // a thread.
    if (stopping_) {
      ::close(socket);
      return;
    }
    open_sockets_.push_back(socket);
    // Finished threads stay in this list until the destructor joins them.
    connections_.emplace_back([this, socket] { handle(socket); });
  }
}

std::optional<Response> TestReleaseServer::answer_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  // A scripted answer wins over the folder and must match the whole path, query included. It is
  // returned as a copy, so sending needs no lock.
  if (const auto found = answers_.find(path); found != answers_.end()) return found->second;
  if (!folder_) return std::nullopt;
  // Drops the leading slash and the query: "/a/b.exe?x=1" has its "?" at 8, so 7 characters from 1
  // give "a/b.exe".
  const std::string relative =
      path.substr(1, path.find('?') == std::string::npos ? std::string::npos : path.find('?') - 1);
  if (relative.empty() || relative.find("..") != std::string::npos) return std::nullopt;
  const std::string file = *folder_ + "/" + relative;
  if (!std::filesystem::is_regular_file(file)) return std::nullopt;
  Response response;
  response.file = file;
  return response;
}

void TestReleaseServer::handle(int socket) {
  SSL* ssl = SSL_new(tls_->context);
  SSL_set_fd(ssl, socket);
  bool clean_end = true;
  if (SSL_accept(ssl) == 1) {
    if (auto request = read_request(ssl)) {
      {
        std::lock_guard lock(mutex_);
        // Logged before the answer goes out, so a client that has its response finds the request
        // in requests().
        requests_.push_back(*request);
      }
      Response response = answer_for(request->path).value_or(Response::text("not found", 404));
      std::uintmax_t length = 0;
      if (response.file) {
        length = std::filesystem::file_size(*response.file);
      } else {
        for (const auto& piece : response.pieces) length += piece.size();
      }
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                         reason_phrase(response.status) + "\r\nConnection: close\r\n";
      bool has_length = false;
      for (const auto& [name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        // A scripted length, in whatever letter case, replaces the computed one, so a response can
        // announce a size other than its body's.
        has_length = has_length || lower(name) == "content-length";
      }
      if (!has_length && response.add_content_length) {
        head += "Content-Length: " + std::to_string(length) + "\r\n";
      }
      head += "\r\n";
      bool sent = write_all(ssl, head);
      if (response.file) {
        std::ifstream in(*response.file, std::ios::binary);
        std::string buffer(1 << 20, '\0');
        // The last read is usually short, so gcount sets the size sent: 2,500,000 bytes go out as
        // 1,048,576 twice, then 402,848.
        while (sent && in) {
          in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          sent = write_all(ssl,
                           std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
        }
      } else {
        for (std::size_t i = 0; sent && i < response.pieces.size() && !stopping_; ++i) {
          // Pauses fall between pieces only, two for three pieces. Stopping does not cut a sleep
          // short, so the destructor may wait for one to end.
          if (i > 0 && response.pause.count() > 0) std::this_thread::sleep_for(response.pause);
          sent = write_all(ssl, response.pieces[i]);
        }
      }
      clean_end = !response.cut_after_pieces;
    }
  }
  // Skipping this sends no TLS closing alert, so the client sees a connection cut off rather than
  // properly ended.
  if (clean_end) SSL_shutdown(ssl);
  // SSL_set_fd leaves the socket with the caller, so freeing the SSL object does not close it.
  SSL_free(ssl);
  {
    std::lock_guard lock(mutex_);
    // Removed and closed under one lock: once closed, the number may be given to a new connection,
    // and the destructor must not find the old entry.
    std::erase(open_sockets_, socket);
    ::close(socket);
  }
}

}  // namespace quellmar::test
