// The content-security policy header of the page, written from the policy
// data in the order the data gives. Pure; no GUI.
#pragma once

#include <string>

#include "shell/shell.hpp"

namespace quellmar::shell {

// "default-src 'self'; img-src 'self' data:; …": each directive followed by
// its sources, directives separated by "; ", no semicolon after the last.
std::string policy_header(const ContentPolicy& policy);

}  // namespace quellmar::shell
