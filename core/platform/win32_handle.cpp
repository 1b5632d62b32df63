// See win32_handle.hpp.
#include "platform/win32_handle.hpp"

#include <windows.h>

namespace quellmar::platform::win32 {

// Closes the handle that reset() has found valid; a failure goes unreported.
void UniqueHandle::close(Native handle) {
  ::CloseHandle(handle);
}

}  // namespace quellmar::platform::win32
