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
#include "protocol/call.hpp"

namespace quellmar::commands {

// {"defaultDir":…,"installed":{"version":…,"location":…}|null,"latestVersion":…|null}
nlohmann::ordered_json to_json(const install::InstallContext& context);

// {"phase":"downloading","doneBytes":N,"totalBytes":N|null}, or {"phase":P}
// for the other phases.
nlohmann::ordered_json to_json(const install::InstallProgress& progress);

// The argument `key` of the call decoded as Options. Errors name the
// command and the member at fault, e.g. "invalid args for install:
// `options.checkUpdates` must be a boolean".
std::expected<install::Options, std::string> decode_options(const protocol::Call& call,
                                                            std::string_view key);

}  // namespace quellmar::commands
