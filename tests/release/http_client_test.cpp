// The HTTPS client: the content-length rule, redirects, how the body is cut
// into chunks, and how failures are classified.
#include "release/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/test_release_server.hpp"

namespace quellmar::release {
namespace {

using test::Response;

// A plain TCP listener on loopback that counts the connections made to it,
// closing each at once: proof that nothing reached a cleartext address.
class LoopbackListener {
 public:
  // Binds with sin_port left at zero, so the kernel picks a free port, and getsockname then writes
  // the chosen one back into address. Tests can therefore run side by side without agreeing on a
  // port number.
  LoopbackListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The chain stops at the first call that fails. The constructor then returns with port_ still
    // 0 and no thread started, and the destructor still closes the socket if it was opened.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses socket_ from its first round.
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd waiting{.fd = socket_, .events = POLLIN, .revents = 0};
        // The 20 ms timeout lets the loop look at the stop token again. A bare accept4 would block
        // until somebody connected, and the join in the destructor would hang in the very case the
        // tests hope for, where nobody does.
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ++connections_;
        ::close(connection);
      }
    });
  }
  ~LoopbackListener() {
    thread_ = {};  // stops and joins before the socket goes
    if (socket_ >= 0) ::close(socket_);
  }
  // The running thread holds this and the object owns a descriptor, so a copy would close the same
  // socket twice. Declaring the copy operations also keeps the compiler from adding move
  // operations.
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::string http_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  int connections() const { return connections_; }

 private:
  int socket_ = -1;
  int port_ = 0;
  // Atomic because the listener thread increments it while the test thread reads it.
  std::atomic<int> connections_ = 0;
  std::jthread thread_;
};

TEST(ContentLength, OnlyPlainUnsignedDecimalsThatFitIn64BitsAreUsed) {
  // Each pair is the raw header text and the number expected from it. One leading plus and leading
  // zeros are accepted, so "000042" gives 42. 18446744073709551615 is the largest 64-bit value,
  // and the next number up must give nullopt instead of wrapping round to 0. Separators, inner
  // blanks, exponents, hex and non-ASCII digits also give nullopt.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"1000", 1000},
      {"+1000", 1000},
      {"0", 0},
      {"000042", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1,000", std::nullopt},
      {"-1", std::nullopt},
      {"1e6", std::nullopt},
      {"++1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1 000", std::nullopt},
      {"1\t0", std::nullopt},
      {"12\x7F", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit
      {"0x10", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) {
    // PrintToString escapes bytes such as the tab and \x7F, so a failing case can be recognised in
    // the output.
    EXPECT_EQ(parse_content_length(raw), expected) << testing::PrintToString(raw);
  }
}

// Gives each test a fresh HTTPS server, since gtest builds a new fixture object per test, and a
// receiver that records the head and the chunks.
class HttpClient : public testing::Test {
 protected:
  ReleaseConfig config() const { return {server.base_url(), "", server.ca_pem()}; }

  // Collects what the receiver saw.
  struct Seen {
    // A list and not a single head, so that a test can tell no delivery, one delivery and a
    // repeated delivery apart.
    std::vector<ResponseHead> heads;
    std::vector<std::size_t> chunk_sizes;
    std::string body;
  };
  // Runs one request and fills seen through the callbacks. What arrived before a failure stays in
  // seen, which the tests for broken transfers rely on.
  std::expected<void, HttpFailure> get(const std::string& path, Seen& seen) {
    BodyReceiver receiver{
        .on_head = [&](const ResponseHead& head) -> std::expected<void, std::string> {
          seen.heads.push_back(head);
          return {};
        },
        .on_chunk = [&](std::string_view chunk) -> std::expected<void, std::string> {
          // Checks in each test that uses get that the head comes before the first chunk and is
          // not delivered a second time between chunks.
          EXPECT_EQ(seen.heads.size(), 1u);
          seen.chunk_sizes.push_back(chunk.size());
          // Copies the bytes, because the view does not own them and nothing here promises that
          // they outlive the callback.
          seen.body.append(chunk);
          return {};
        }};
    return http_get(config(), server.base_url() + path, receiver);
  }

  test::TestReleaseServer server;
};

TEST_F(HttpClient, LargeBodiesArriveInOrderInChunksOfAtMost256KiB) {
  // 3 MiB and 7 bytes is 3145735, which is no multiple of 256 KiB, so the transfer has to end with
  // a partly filled chunk.
  std::string body(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats after 251 bytes. 256 KiB leaves a remainder of 100 when divided by 251, so
  // a lost or swapped full chunk shifts the pattern and shows up in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
  Response response;
  // Gives four pieces of 700000 bytes and a last one of 345735. These sizes do not line up with
  // the client's chunk size, so chunks cannot simply mirror what the server wrote.
  for (std::size_t at = 0; at < body.size(); at += 700'000)
    response.pieces.push_back(body.substr(at, 700'000));
  server.serve("/big", response);
  Seen seen;
  ASSERT_TRUE(get("/big", seen).has_value());
  ASSERT_EQ(seen.heads.size(), 1u);
  EXPECT_EQ(seen.heads[0].status, 200);
  EXPECT_EQ(seen.heads[0].content_length, std::to_string(body.size()));
  // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 3 MiB.
  EXPECT_TRUE(seen.body == body);
  for (const std::size_t size : seen.chunk_sizes) {
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, http_chunk_size);
  }
}

TEST_F(HttpClient, TheHeadIsTakenFromTheFinalResponseAfterRedirects) {
  // The chain has a relative target first and then an absolute one. The length "0" on the first
  // answer would appear in the head if a redirect's headers leaked into the final result.
  Response first = Response::redirect("/second", 302);
  first.headers.emplace_back("Content-Length", "0");
  server.serve("/first", first);
  server.serve("/second", Response::redirect(server.base_url() + "/final", 307));
  Response final_response = Response::text("done");
  // Two length headers in different letter case that both stand for 4. The assertion below shows
  // that the first one wins and that it is handed over as text: the outer blanks are gone, but the
  // plus sign stays for parse_content_length to deal with.
  final_response.headers = {{"content-length", " +4 "}, {"Content-Length", "004"}};
  server.serve("/final", final_response);
  Seen seen;
  ASSERT_TRUE(get("/first", seen).has_value());
  ASSERT_EQ(seen.heads.size(), 1u);
  EXPECT_EQ(seen.heads[0].content_length, "+4");
  EXPECT_EQ(seen.body, "done");
}

TEST_F(HttpClient, RedirectsAreFollowedOverHttpsOnlyAndAtMostFiveTimes) {
  // Builds /hop0 to /hop5, each pointing to the next. Starting at /hop1 takes five redirects to
  // reach /hop6, which is just allowed, while starting at /hop0 takes six.
  for (int i = 0; i < 6; ++i) {
    server.serve("/hop" + std::to_string(i), Response::redirect("/hop" + std::to_string(i + 1)));
  }
  server.serve("/hop6", Response::text("end"));
  Seen five;
  EXPECT_TRUE(get("/hop1", five).has_value());
  EXPECT_EQ(five.body, "end");

  Seen six;
  const auto too_many = get("/hop0", six);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().stage, HttpFailure::Stage::request);
  EXPECT_EQ(too_many.error().description, "Maximum (5) redirects followed");
  EXPECT_TRUE(six.heads.empty());

  // A live cleartext server: a refusal must come before any connection, not
  // from a port where nobody listens.
  const LoopbackListener cleartext_server;
  server.serve("/plain", Response::redirect(cleartext_server.http_url()));
  Seen plain;
  const auto refused = get("/plain", plain);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().stage, HttpFailure::Stage::request);
  EXPECT_TRUE(plain.heads.empty());
  EXPECT_EQ(cleartext_server.connections(), 0) << "the redirect reached the cleartext server";

  ReleaseConfig cleartext = config();
  BodyReceiver ignore{
      .on_head = [](const ResponseHead&) -> std::expected<void, std::string> { return {}; },
      .on_chunk = [](std::string_view) -> std::expected<void, std::string> { return {}; }};
  // The same rule without a redirect: an http address passed in directly is refused as well.
  const auto http = http_get(cleartext, cleartext_server.http_url(), ignore);
  ASSERT_FALSE(http.has_value());
  EXPECT_EQ(http.error().stage, HttpFailure::Stage::request);
  EXPECT_EQ(cleartext_server.connections(), 0) << "a cleartext address was requested";
}

TEST_F(HttpClient, AnEmptySuccessBodyStillDeliversTheHeadButAFailureStatusNever) {
  // With no body there is no chunk to trigger the head, so the client has to deliver it on its own
  // once the transfer succeeds.
  server.serve("/empty", Response::text(""));
  Seen empty;
  ASSERT_TRUE(get("/empty", empty).has_value());
  ASSERT_EQ(empty.heads.size(), 1u);
  EXPECT_EQ(empty.heads[0].content_length, "0");
  EXPECT_TRUE(empty.chunk_sizes.empty());

  // Takes values from both the 4xx and the 5xx range, including the edges 400 and 599. The path is
  // served again in each round, and the status in the description shows that the new answer was
  // used.
  for (const int status : {400, 404, 451, 500, 599}) {
    server.serve("/fail", Response::text("body", status));
    Seen seen;
    const auto failed = get("/fail", seen);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().stage, HttpFailure::Stage::request);
    EXPECT_EQ(failed.error().description,
              "The requested URL returned error: " + std::to_string(status));
    // The error answer does have a body, yet neither it nor its head may reach the receiver.
    EXPECT_TRUE(seen.heads.empty());
  }
}

TEST_F(HttpClient, TheReceiversRefusalEndsTheTransferWithItsOwnText) {
  server.serve("/data", Response::text(std::string(100'000, 'x')));
  BodyReceiver refuse_head{.on_head = [](const ResponseHead&) -> std::expected<void, std::string> {
                             return std::unexpected(std::string("no head wanted"));
                           },
                           .on_chunk = [](std::string_view) -> std::expected<void, std::string> {
                             ADD_FAILURE() << "no chunk after a refused head";
                             return {};
                           }};
  auto failed = http_get(config(), server.base_url() + "/data", refuse_head);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().stage, HttpFailure::Stage::receiver);
  EXPECT_EQ(failed.error().description, "no head wanted");

  int chunks = 0;
  BodyReceiver refuse_chunk{
      .on_head = [](const ResponseHead&) -> std::expected<void, std::string> { return {}; },
      .on_chunk = [&](std::string_view) -> std::expected<void, std::string> {
        // Counts the calls to show that the refused chunk is the last one delivered.
        ++chunks;
        return std::unexpected(std::string("disk full"));
      }};
  failed = http_get(config(), server.base_url() + "/data", refuse_chunk);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().stage, HttpFailure::Stage::receiver);
  EXPECT_EQ(failed.error().description, "disk full");
  EXPECT_EQ(chunks, 1);
}

TEST_F(HttpClient, ABreakMidBodyIsABodyFailureAndABreakBeforeTheHeadARequestFailure) {
  Response cut;
  // Sends 5000 of the 10000 bytes announced and then breaks off. The head has been delivered by
  // then, which makes this a body failure, and the 5000 bytes still reach the receiver.
  cut.pieces = {std::string(5000, 'a')};
  cut.headers.emplace_back("Content-Length", "10000");
  cut.cut_after_pieces = true;
  server.serve("/cut", cut);
  Seen seen;
  const auto failed = get("/cut", seen);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().stage, HttpFailure::Stage::body);
  EXPECT_FALSE(failed.error().description.empty());
  EXPECT_EQ(seen.body.size(), 5000u);

  // Nothing listens on the port of a server that has stopped.
  std::string gone_url;
  {
    // The inner block destroys the server before the request is made, so its address has to be
    // copied out first.
    test::TestReleaseServer gone;
    gone_url = gone.base_url();
  }
  BodyReceiver ignore{
      .on_head = [](const ResponseHead&) -> std::expected<void, std::string> { return {}; },
      .on_chunk = [](std::string_view) -> std::expected<void, std::string> { return {}; }};
  const auto refused = http_get(config(), gone_url + "/", ignore);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().stage, HttpFailure::Stage::request);
  EXPECT_TRUE(refused.error().description.starts_with("Failed to connect to 127.0.0.1 port"))
      << refused.error().description;
}

TEST_F(HttpClient, WithoutACaOfItsOwnTheSystemStoreJudgesTheServer) {
  // The throwaway CA is in no system store, so its server is refused.
  server.serve("/x", Response::text("x"));
  BodyReceiver ignore{
      .on_head = [](const ResponseHead&) -> std::expected<void, std::string> { return {}; },
      .on_chunk = [](std::string_view) -> std::expected<void, std::string> { return {}; }};
  const auto refused = http_get({server.base_url(), "", ""}, server.base_url() + "/x", ignore);
  ASSERT_FALSE(refused.has_value());
  // The certificate is judged during the TLS handshake, before any response exists, so the refusal
  // counts as a request failure.
  EXPECT_EQ(refused.error().stage, HttpFailure::Stage::request);
  EXPECT_TRUE(refused.error().description.starts_with("SSL certificate problem"))
      << refused.error().description;
}

TEST_F(HttpClient, CompressedBodiesAreDecoded) {
  // 20000 lines of 11 bytes make 220000 bytes, repetitive enough to shrink a great deal under
  // gzip.
  std::string body;
  for (int i = 0; i < 20'000; ++i) body += "quellmar " + std::to_string(i % 7) + "\n";
  server.serve("/gz", Response::gzip(body));
  Seen seen;
  ASSERT_TRUE(get("/gz", seen).has_value());
  EXPECT_TRUE(seen.body == body);
  // The length in the head is that of the compressed transfer, while the chunks carry decoded
  // bytes. Code that compares the two, for progress or as a size check, has to allow for the
  // difference.
  EXPECT_LT(std::stoull(*seen.heads.at(0).content_length), body.size());
}

}  // namespace
}  // namespace quellmar::release
