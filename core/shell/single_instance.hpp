// What a second start of the installer does, on every platform: people
// double-click twice, and one window per user is what they mean. A start that
// finds a copy of this user already showing its window brings that window to
// the front and ends with status 0 (handed over); a start that finds none runs
// as the first; a start whose first copy neither takes the hand-over nor ends
// in time fails with a message instead of opening a second window. Each
// backend keeps this promise in its own single_instance.cpp, with the means of
// its platform.
#pragma once

namespace quellmar::shell {

// What a start is once it has looked for a running copy.
enum class StartRole { first, handed_over };

}  // namespace quellmar::shell
