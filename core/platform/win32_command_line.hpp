// How a Win32 child process is described: its command line, its environment
// block and where a program given by bare name is taken from. Shared by the
// win32_*.cpp files and tested under Wine.
#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellmar::platform::win32 {

// One argument quoted so that CommandLineToArgvW and the C runtime read it
// back unchanged: left alone when it needs nothing, else wrapped in quotes
// with backslashes doubled where they precede a quote.
std::wstring quote_argument(std::wstring_view argument);

// The program path in quotes, then each argument quoted, separated by
// single spaces. A program path cannot hold a quote, so argv[0] (which the
// parsers read without backslash escapes) needs nothing more.
std::wstring build_command_line(std::wstring_view program,
                                const std::vector<std::wstring>& arguments);

// A CREATE_UNICODE_ENVIRONMENT block: the entries of `inherited` (a block
// as GetEnvironmentStringsW gives it) with `added` put in, replacing entries
// of the same name compared without regard to case, sorted the way Windows
// expects (upper-cased ordinal order), ending in two NULs.
std::wstring environment_block(const wchar_t* inherited,
                               const std::vector<std::pair<std::wstring, std::wstring>>& added);

// The file to start for `program`:
//  - "reg" and "powershell" are Windows' own tools and are taken from the
//    system folder only (reg.exe, WindowsPowerShell\v1.0\powershell.exe),
//    never from the program's folder or the current one, where a planted
//    copy could sit (installers are usually run from Downloads);
//  - any other bare name is looked for along PATH only, with ".exe" added
//    when it has no extension;
//  - anything with a separator or a drive is used as given.
// Fails with "program not found" when a bare name leads to no file.
std::expected<std::wstring, std::string> resolve_program(std::wstring_view program);

}  // namespace quellmar::platform::win32
