// The JSON form of the records that cross between page and core. Members are
// written in declaration order (hence ordered_json), absent values as null,
// byte counts as unsigned 64-bit integers. Decoding is strict: every member
// required, each with exactly its JSON type; unknown members are ignored.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "install/records.hpp"

namespace quellmar::commands {

// {"defaultDir":…,"installed":{"version":…,"location":…}|null,"latestVersion":…|null}
nlohmann::ordered_json to_json(const install::InstallContext& context);

// {"phase":"downloading","doneBytes":N,"totalBytes":N|null}, or {"phase":P}
// for the other phases.
nlohmann::ordered_json to_json(const install::InstallProgress& progress);

// The member `key` of the call's arguments decoded as Options. Errors name
// the command and the key, e.g. "invalid args `options` for command
// `install`: missing field `checkUpdates`".
std::expected<install::Options, std::string> decode_options(const nlohmann::json& args,
                                                            std::string_view command,
                                                            std::string_view key);

// The member `key` of the call's arguments as a string, with errors worded
// like decode_options'.
std::expected<std::string, std::string> decode_string(const nlohmann::json& args,
                                                      std::string_view command,
                                                      std::string_view key);

}  // namespace quellmar::commands
