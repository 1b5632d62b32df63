// What only test builds switch on in the WebKitGTK window: WebKitWebDriver's
// automation sessions, and the start-up stages of the start-up benchmark's
// breakdown. Linux backend only.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/shell.hpp"
#include "shell/webkitgtk/state.hpp"

namespace quellmar::shell::webkitgtk {

// Tells `report` of `stage`, passed now; does nothing when nothing is timed.
void report_stage(const StageReport& report, std::string_view stage);

// Lets WebKitWebDriver drive the window made in `web_context`.
void allow_automation(ShellState& state, WebKitWebContext* web_context);

// Reports the stages of the page's start in `view`, whose page calls come
// through `content`: its load, whether its inspector can open, and the
// page's own stages once it first calls.
void time_page_start(ShellState& state, WebKitUserContentManager* content, WebKitWebView* view);

}  // namespace quellmar::shell::webkitgtk
