// Start-up helpers of the POSIX platform layer: harden_process has nothing
// to do here, and run_on_thread_with_stack uses a pthread with the stack
// size set in its attributes. Depends on libpthread.
#include <pthread.h>

#include "platform/startup.hpp"
#include "platform/system.hpp"

namespace quellmar::platform {
namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

void harden_process() {
  // The dynamic loader never looks in the current folder unless told to.
}

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes,
                                                          const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(system_error_text(error));
  }
  pthread_t thread{};
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  if (error == 0) {
    error =
        pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::unexpected(system_error_text(error));
  if (const int joined = pthread_join(thread, nullptr); joined != 0) {
    return std::unexpected(system_error_text(joined));
  }
  return {};
}

}  // namespace quellmar::platform
