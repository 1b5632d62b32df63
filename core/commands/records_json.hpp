// The JSON form of the records that cross between page and core. Members are
// written in declaration order (hence ordered_json), absent values as null,
// byte counts as unsigned 64-bit integers. Options are read from a call with
// the protocol's argument reading, so their refusals word as every other.
#pragma once

#include <expected>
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

// The argument `key` of `call` as the wizard's Options. Strict: every member
// required, each with exactly its JSON type, checked in declaration order so
// that the first member at fault is named (`options.checkUpdates`); unknown
// members are ignored.
std::expected<install::Options, std::string> options_arg(const protocol::Call& call,
                                                         std::string_view key);

}  // namespace quellmar::commands
