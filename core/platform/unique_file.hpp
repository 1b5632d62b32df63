// The owner of an open file as the system hands it out: UniqueFd on POSIX,
// win32::UniqueHandle on Windows. The file holders of files.hpp keep one,
// and UniqueFile::Native is what the system calls of file_io.hpp take.
#pragma once

#ifdef _WIN32
#include "platform/win32_handle.hpp"
#else
#include "platform/posix_unique_fd.hpp"
#endif

namespace quellmar::platform {

#ifdef _WIN32
using UniqueFile = win32::UniqueHandle;
#else
using UniqueFile = UniqueFd;
#endif

}  // namespace quellmar::platform
