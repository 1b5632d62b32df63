// The program's own standard output, kept from its child processes.
// posix_standard_output.cpp and win32_standard_output.cpp implement it.
#pragma once

#include <cstdio>
#include <expected>
#include <memory>
#include <string>

namespace quellmar::platform {

// Keeps standard output for this program alone: returns a stream on the
// original standard output and points the standard output that child
// processes inherit at standard error instead, so nothing a child prints can
// land among the program's own lines. The caller owns the stream. Fails with
// the system error text, changing nothing (on Windows, a failure inside the C
// runtime that no system call caused is its errno text followed by
// " (C runtime error N)").
std::expected<std::unique_ptr<std::FILE, int (*)(std::FILE*)>, std::string> take_standard_output();

// Makes a write whose reader has gone away (a closed pipe) fail instead of
// ending the program: POSIX ignores SIGPIPE from here on, so the write fails
// with EPIPE; the processes the platform starts begin with SIGPIPE's default
// again (process.hpp). Windows has no such signal: the write already fails.
void survive_lost_readers();

}  // namespace quellmar::platform
