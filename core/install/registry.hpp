// The installed-launcher probe: reads one value of the launcher's uninstall
// entry by running Windows' `reg query` (on Linux, the stand-in of
// tools/standins) and picking the data out of its text output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmar::install {

// The data of the first line of `reg query` output that holds "REG_SZ":
// everything after that marker, white space trimmed, then double quotes
// stripped from both ends. nullopt when no line holds it or nothing is left.
// Invalid UTF-8 becomes U+FFFD; CRLF and LF line ends read the same.
std::optional<std::string> parse_reg_query_output(std::string_view output);

// The value `name` of the uninstall entry, or nullopt when it cannot be read
// for any reason (tool missing, key or value missing, another type, empty).
// Blocks until `reg` ends.
std::optional<std::string> read_uninstall_value(const std::string& name);

}  // namespace quellmar::install
