// The system error text of the last failed Win32 call on this thread. Shared
// by the win32_*.cpp files only.
#pragma once

#include <windows.h>

#include <string>

#include "platform/system.hpp"

namespace quellmar::platform::win32 {

// Read at once after the failed call: most calls reset the last error.
inline std::string last_error_text() {
  return system_error_text(static_cast<int>(::GetLastError()));
}

}  // namespace quellmar::platform::win32
