// What the test support's helpers share: giving up loudly, scratch folders
// and quiet runs of command-line tools (openssl, minisign).
#pragma once

#include <string>
#include <string_view>

namespace quellmar::test {

// Test support that cannot do its job stops the whole test program, naming
// itself (`who`) and the reason on standard error.
[[noreturn]] void abort_support(std::string_view who, const std::string& what);

// A new, empty folder under the system's temporary folder, named
// `prefix` + six random characters. The caller removes it.
std::string make_temporary_folder(const char* prefix);

// Runs a shell command with no input and its output discarded; a failure
// aborts.
void run_quietly(const std::string& command);

}  // namespace quellmar::test
