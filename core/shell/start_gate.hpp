// The window's start, the same on every backend: the window shows as it is
// made, and the start is over once the page has proved that it runs, by its
// first bridge call. The page asks for its context as its script loads, so a
// healthy start ends at once; a page whose script was refused, or that never
// calls, would otherwise leave a blank window without a frame to close it
// by. By the start bound such a start has failed instead, and its window
// goes. Pure; each backend supplies how it times the bound.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "build_config.hpp"

namespace quellmar::shell {

// How long each step of a start may wait on the web engine: on Windows the
// environment, the controller, and the page until its first call, each from
// its own beginning, so that a cold start that is slow at every step (a slow
// disk, an antivirus scanning the runtime's files) is not cut while it goes
// on. A step that has not answered by then will not, and the person, still
// waiting, must be told rather than left with nothing. 30 s, shorter only in
// test builds (QUELLMAR_START_BOUND_SECONDS).
inline constexpr std::chrono::seconds start_bound{build::start_bound_seconds};

class StartGate {
 public:
  // A message has come from the document at `document_uri`. The first from
  // the page's own origin opens the gate, and only that one answers true:
  // the start is over then. Messages from anywhere else prove nothing.
  bool page_called(std::string_view document_uri);

  bool open() const { return open_; }

 private:
  bool open_ = false;
};

// "no answer within 30 s", for a start step that timed out.
std::string timed_out_detail();

// Why a start failed whose page had not called by the bound.
std::string silent_page_reason();

}  // namespace quellmar::shell
