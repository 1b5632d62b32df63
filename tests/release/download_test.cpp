// The setup download against the loopback release server: the file, the
// progress reports and every failure, with what is left on disk.
#include "release/download.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "support/file_size_limit.hpp"
#include "support/minisign_tool.hpp"
#include "support/test_release_server.hpp"

namespace quellmar::release {
namespace {

using test::Response;

struct Report {
  std::uint64_t done;
  std::optional<std::uint64_t> total;
  bool operator==(const Report&) const = default;
};

void PrintTo(const Report& report, std::ostream* out) {
  *out << "{" << report.done << ", "
       << (report.total ? std::to_string(*report.total) : std::string("null")) << "}";
}

class Download : public testing::Test {
 protected:
  ReleaseConfig config() const { return {server.base_url(), "", server.ca_pem()}; }

  std::expected<void, std::string> download(const std::string& url_path) {
    reports.clear();
    return download_setup(config(), server.base_url() + url_path, path,
                          [this](const DownloadProgress& progress) {
                            // Every report follows the write of its bytes.
                            if (progress.done_bytes > 0) {
                              EXPECT_EQ(std::filesystem::file_size(path), progress.done_bytes);
                            }
                            reports.push_back({progress.done_bytes, progress.total_bytes});
                          });
  }
  bool file_exists() const { return std::filesystem::exists(path); }

  test::TestReleaseServer server;
  test::TemporaryFolder folder;
  std::string path = folder.file("quellmar-setup-2.1.0.exe");
  std::vector<Report> reports;
};

TEST_F(Download, TheBodyIsWrittenToAnOwnerOnlyExecutableFileWithAReportPerChunk) {
  std::string body(1'500'000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 253);
  server.serve("/setup.exe", Response::text(body));
  ASSERT_TRUE(download("/setup.exe").has_value());
  EXPECT_TRUE(test::read_whole_file(path) == body);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_GE(reports.size(), 2u + body.size() / 262'144);
  EXPECT_EQ(reports.front(), (Report{0, std::nullopt}));
  EXPECT_EQ(reports.back(), (Report{body.size(), body.size()}));
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GT(reports[i].done, reports[i - 1].done);
    EXPECT_LE(reports[i].done - reports[i - 1].done, 262'144u);
    EXPECT_EQ(reports[i].total, body.size());
  }
}

TEST_F(Download, ASlowServerGivesOneReportPerPiece) {
  Response drip;
  for (int i = 0; i < 5; ++i) drip.pieces.push_back(std::string(1000, static_cast<char>('a' + i)));
  drip.pause = std::chrono::milliseconds(40);
  drip.add_content_length = false;  // the end of the connection ends the body
  server.serve("/drip", drip);
  ASSERT_TRUE(download("/drip").has_value());
  const std::vector<Report> expected = {{0, std::nullopt},    {1000, std::nullopt},
                                        {2000, std::nullopt}, {3000, std::nullopt},
                                        {4000, std::nullopt}, {5000, std::nullopt}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(std::filesystem::file_size(path), 5000u);
}

TEST_F(Download, TheAnnouncedSizeFollowsTheContentLengthRule) {
  // Values libcurl itself frames the body by; the body matches its reading.
  struct Case {
    std::string header;
    std::string body;
    std::optional<std::uint64_t> total;
  };
  const Case cases[] = {
      {"+1000", std::string(1000, 'x'), 1000},
      {"0001000", std::string(1000, 'x'), 1000},
      {"1,000", "x", std::nullopt},
      {"1e6", "x", std::nullopt},
      {"18446744073709551616", "whatever", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    Response response = Response::text(c.body);
    response.headers.emplace_back("Content-Length", c.header);
    server.serve("/setup.exe", response);
    ASSERT_TRUE(download("/setup.exe").has_value());
    EXPECT_EQ(reports.back(), (Report{c.body.size(), c.total}));
  }
}

TEST_F(Download, AContentLengthLibcurlCannotFrameTheBodyByFailsTheRequest) {
  // A negative or non-numeric length leaves the body's end unknown, so
  // libcurl refuses the response before any file is touched.
  for (const char* header : {"-1", "abc"}) {
    SCOPED_TRACE(header);
    Response response = Response::text("x");
    response.headers.emplace_back("Content-Length", header);
    server.serve("/setup.exe", response);
    const auto failed = download("/setup.exe");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "falha no download: Invalid Content-Length: value");
    EXPECT_FALSE(file_exists());
  }
}

TEST_F(Download, AnEmptyBodyGivesAnEmptyFileAndATotalOfZero) {
  server.serve("/empty", Response::text(""));
  ASSERT_TRUE(download("/empty").has_value());
  EXPECT_TRUE(file_exists());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(reports, (std::vector<Report>{{0, std::nullopt}}));
}

TEST_F(Download, ACompressedBodyCountsDecodedBytesBeyondTheTotal) {
  const std::string body(400'000, 'z');
  const Response response = Response::gzip(body);
  server.serve("/gz", response);
  ASSERT_TRUE(download("/gz").has_value());
  EXPECT_TRUE(test::read_whole_file(path) == body);
  EXPECT_EQ(reports.back().done, body.size());
  ASSERT_TRUE(reports.back().total.has_value());
  EXPECT_GT(reports.back().done, *reports.back().total);
}

TEST_F(Download, AnEarlierFileOfTheSameNameIsTruncatedAndRewritten) {
  test::write_whole_file(path, std::string(50'000, 'o'));
  server.serve("/setup.exe", Response::text("new"));
  ASSERT_TRUE(download("/setup.exe").has_value());
  EXPECT_EQ(test::read_whole_file(path), "new");
}

TEST_F(Download, RequestFailuresCarryThePrefixAndTouchNoFile) {
  server.serve("/missing", Response::text("no", 404));
  auto failed = download("/missing");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "falha no download: The requested URL returned error: 404");
  EXPECT_FALSE(file_exists());
  EXPECT_EQ(reports, (std::vector<Report>{{0, std::nullopt}}));

  // An earlier file is left as it was.
  test::write_whole_file(path, "earlier");
  test::TestReleaseServer stranger;
  stranger.serve("/setup.exe", Response::text("unproven"));
  reports.clear();
  failed =
      download_setup({server.base_url(), "", server.ca_pem()}, stranger.base_url() + "/setup.exe",
                     path, [this](const DownloadProgress& p) {
                       reports.push_back({p.done_bytes, p.total_bytes});
                     });
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("falha no download: SSL certificate problem"))
      << failed.error();
  EXPECT_EQ(test::read_whole_file(path), "earlier");
  EXPECT_EQ(reports, (std::vector<Report>{{0, std::nullopt}}));
}

TEST_F(Download, ABreakMidBodyKeepsThePartialFile) {
  Response cut;
  cut.pieces = {std::string(3000, 'p'), std::string(2000, 'q')};
  cut.pause = std::chrono::milliseconds(20);
  cut.headers.emplace_back("Content-Length", "10000");
  cut.cut_after_pieces = true;
  server.serve("/cut", cut);
  const auto failed = download("/cut");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("falha no download: ")) << failed.error();
  EXPECT_GT(failed.error().size(), std::string("falha no download: ").size());
  EXPECT_EQ(std::filesystem::file_size(path), 5000u);
  EXPECT_EQ(reports.back(), (Report{5000, 10000}));
}

TEST_F(Download, FileFailuresGiveTheSystemErrorTextAlone) {
  server.serve("/setup.exe", Response::text(std::string(10'000, 's')));

  path = folder.file("no-such-folder/setup.exe");
  auto failed = download("/setup.exe");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(reports, (std::vector<Report>{{0, std::nullopt}}));

  // Every write fails, as on a full disk, when no file may grow. (The setup
  // file is refused unless it is a regular file, so /dev/full cannot play
  // the full disk.)
  path = folder.file("quellmar-setup-2.1.0.exe");
  {
    const test::FileSizeLimit no_growth(0);
    failed = download("/setup.exe");
  }
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "File too large (os error 27)");
  EXPECT_EQ(reports, (std::vector<Report>{{0, std::nullopt}}));
  EXPECT_TRUE(file_exists());
}

TEST_F(Download, TheOpeningReportComesBeforeAnyNetworkActivity) {
  std::string gone_url;
  {
    test::TestReleaseServer gone;
    gone_url = gone.base_url();
  }
  reports.clear();
  const auto failed =
      download_setup(config(), gone_url + "/setup.exe", path, [this](const DownloadProgress& p) {
        reports.push_back({p.done_bytes, p.total_bytes});
      });
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("falha no download: Failed to connect")) << failed.error();
  EXPECT_EQ(reports, (std::vector<Report>{{0, std::nullopt}}));
  EXPECT_FALSE(file_exists());
}

// Points the user's private base folder (the test builds' seam) at a scratch
// folder while it lives, so the private folder is made there.
class PrivateFolder {
 public:
  PrivateFolder() { ::setenv("QUELLMAR_TEST_PRIVATE_BASE", cache_.path().c_str(), 1); }
  ~PrivateFolder() { ::unsetenv("QUELLMAR_TEST_PRIVATE_BASE"); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  std::string path() const { return cache_.path() + "/quellmar"; }

 private:
  test::TemporaryFolder cache_;
};

TEST(SetupFilePath, TheVersionBecomesOneFileNameInTheUsersPrivateFolder) {
  const PrivateFolder folder;
  const std::pair<std::string, std::string> cases[] = {
      {"2.1.0", "quellmar-setup-2.1.0.exe"},
      {"", "quellmar-setup-.exe"},
      {"1\\..\\..\\x", "quellmar-setup-1_.._.._x.exe"},
      {"C:2/3", "quellmar-setup-C_2_3.exe"},
      {"a*b?c\"d<e>f|g", "quellmar-setup-a_b_c_d_e_f_g.exe"},
      {std::string("t\x01\x1f\x7f") + '\0' + "z", "quellmar-setup-t__\x7f_z.exe"},
      {"versão 2", "quellmar-setup-versão 2.exe"},
  };
  for (const auto& [version, name] : cases) {
    EXPECT_EQ(setup_file_path(version), folder.path() + "/" + name)
        << testing::PrintToString(version);
  }
  // Made for the user alone, and nothing put in it yet.
  struct stat info {};
  ASSERT_EQ(::lstat(folder.path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0077, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(SetupFilePath, FailsRatherThanNameAFileInTheCurrentFolder) {
  ::setenv("QUELLMAR_TEST_PRIVATE_BASE", "cache", 1);
  EXPECT_EQ(setup_file_path("2.1.0"),
            std::unexpected(std::string("não foi possível encontrar a pasta temporária: the "
                                        "folder is not this user's alone: cache")));
  ::unsetenv("QUELLMAR_TEST_PRIVATE_BASE");
}

}  // namespace
}  // namespace quellmar::release
