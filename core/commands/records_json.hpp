// The JSON form of the records that cross between page and core. Members are
// written in declaration order (hence ordered_json), absent values as null,
// byte counts as unsigned 64-bit integers. Options are read from a call by
// protocol::options_arg.
#pragma once

#include <nlohmann/json.hpp>

#include "install/records.hpp"

namespace quellmar::commands {

// {"defaultDir":…,"installed":{"version":…,"location":…}|null,"latestVersion":…|null}
nlohmann::ordered_json to_json(const install::InstallContext& context);

// {"phase":"downloading","doneBytes":N,"totalBytes":N|null}, or {"phase":P}
// for the other phases.
nlohmann::ordered_json to_json(const install::InstallProgress& progress);

}  // namespace quellmar::commands
