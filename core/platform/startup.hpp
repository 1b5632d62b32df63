// What every entry point does at start-up: narrowing where DLLs come from,
// and running its work on a thread with a stack of a chosen size.
// posix_startup.cpp and win32_startup.cpp implement it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace quellmar::platform {

// Narrows where the process loads DLLs from to the system folder (Windows;
// nothing to do on POSIX). Every entry point calls it first.
void harden_process();

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it
// to end. Fails, with the system error text, only when the thread cannot be
// created; `work` must not throw.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work);

}  // namespace quellmar::platform
