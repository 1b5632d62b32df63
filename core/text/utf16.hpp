// UTF-8 <-> UTF-16, for the Win32 API and WebView2, which take and give
// UTF-16. Written out by hand rather than through MultiByteToWideChar/
// WideCharToMultiByte so that bad input has one fixed outcome on every
// Windows version and under Wine: every invalid UTF-8 sequence and every
// unpaired surrogate becomes U+FFFD. No Windows header: every build compiles
// it, so the rules are tested on any host (std::wstring holding UTF-16 code
// units there too).
#pragma once

#include <string>
#include <string_view>

namespace quellmar::text {

// `text` as UTF-16; each maximal invalid UTF-8 subpart becomes one U+FFFD.
std::wstring to_wide(std::string_view text);

// `text` as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace quellmar::text
