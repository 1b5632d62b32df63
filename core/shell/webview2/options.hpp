// The options the WebView2 window hands to the runtime when it creates its
// environment: the SDK version it was built for and the registration of the
// page's own URI scheme. Written as plain COM objects, since the SDK's
// WebView2EnvironmentOptions.h needs WRL, which mingw-w64 lacks. Windows
// only.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include "WebView2.h"
#include "shell/webview2/com.hpp"

namespace quellmar::shell::webview2 {

// New options: target version of the SDK built against; the scheme
// page_scheme registered with an authority (so "quellmar://localhost" is a
// tuple origin, the same as under WebKitGTK), treated as a secure context,
// and accepting requests whose Origin is page_origin.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace quellmar::shell::webview2

#endif  // _WIN32
