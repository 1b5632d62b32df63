// WebView2.h includes "EventToken.h"; mingw-w64 ships the same declaration
// (struct EventRegistrationToken { INT64 value; }) as lower-case
// eventtoken.h only, which a case-sensitive build does not find. This name
// forwards to it, so the struct has one definition.
#pragma once

#include <eventtoken.h>
