// Small helpers shared by the stand-in tools: environment, folders and whole
// files, with POSIX calls only.
#pragma once

#include <optional>
#include <string>

namespace standin {

std::optional<std::string> environment(const char* name);

// $HOME, or "." when unset.
std::string home_folder();

// Creates `path` and its missing parents; false when that fails.
bool make_folders(const std::string& path);

std::optional<std::string> read_file(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, then renames it over
// `path`, so a reader never sees half a file.
bool replace_file(const std::string& path, const std::string& bytes);

}  // namespace standin
