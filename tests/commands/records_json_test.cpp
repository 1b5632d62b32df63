// The JSON form of the records: member order, nulls, integer byte counts.
#include "commands/records_json.hpp"

#include <gtest/gtest.h>

namespace quellmar::commands {
namespace {

TEST(RecordsJson, WritesTheContextInDeclarationOrderWithNulls) {
  EXPECT_EQ(to_json(install::InstallContext{"C:\\Quellmar", std::nullopt, std::nullopt}).dump(),
            R"({"defaultDir":"C:\\Quellmar","installed":null,"latestVersion":null})");
  EXPECT_EQ(
      to_json(install::InstallContext{"d", install::InstalledLauncher{"1.4.0", "C:\\Q"}, "2.0.0"})
          .dump(),
      R"({"defaultDir":"d","installed":{"version":"1.4.0","location":"C:\\Q"},)"
      R"("latestVersion":"2.0.0"})");
}

TEST(RecordsJson, WritesProgressWithThePhaseFirstAndCountsOnlyWhileDownloading) {
  using Phase = install::InstallProgress::Phase;
  const struct {
    install::InstallProgress progress;
    const char* text;
  } cases[] = {
      {{Phase::downloading, 0, std::nullopt},
       R"({"phase":"downloading","doneBytes":0,"totalBytes":null})"},
      {{Phase::downloading, 18446744073709551615u, 18446744073709551615u},
       R"({"phase":"downloading","doneBytes":18446744073709551615,"totalBytes":18446744073709551615})"},
      {{Phase::verifying, 5, 9}, R"({"phase":"verifying"})"},
      {{Phase::installing, 0, std::nullopt}, R"({"phase":"installing"})"},
      {{Phase::finishing, 0, std::nullopt}, R"({"phase":"finishing"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.progress).dump(), c.text);
}

}  // namespace
}  // namespace quellmar::commands
