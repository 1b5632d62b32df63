// Which page calls and navigations the shell admits: navigations to its
// own page only, calls only from documents of the
// program's own origin in its own window, and of the shell's own operations
// only those the permission list grants. Pure functions, no GUI; every
// backend uses them.
#pragma once

#include <algorithm>
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "protocol/router.hpp"
#include "shell/shell.hpp"

namespace quellmar::shell {

// The origin of `document_uri` ("scheme://host[:port]"), or the whole text
// when it has no "://".
std::string_view origin_of(std::string_view document_uri);

// Whether `uri` is the program's own page, which alone the window may show
// or navigate to (by a link, a script or a redirect) and from which alone
// the page's calls count.
bool is_page_uri(std::string_view uri);

// Admits a call of any kind (program command or shell operation) made by the
// document at `document_uri` in the window labelled `window_label`. Fails
// with protocol::messages::not_allowed_from for any origin or window
// the permissions do not name.
std::expected<void, std::string> admit_caller(const Permissions& permissions,
                                              std::string_view window_label,
                                              std::string_view document_uri,
                                              std::string_view operation);

// The document at `document_uri` in the window labelled `window_label`, as
// the router sees it: admitted by admit_caller, holding the grants the list
// names. `permissions` must outlive the result.
protocol::Caller page_caller(const Permissions& permissions, std::string_view window_label,
                             std::string_view document_uri);

}  // namespace quellmar::shell
