// Shortcut creation through Windows PowerShell and WScript.Shell (on Linux,
// the stand-in of tools/standins writes a .desktop entry instead).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quellmar::install {

// The one script we hand to PowerShell. Every value reaches it through the
// environment (QM_FOLDER, QM_NAME, QM_TARGET), never by splicing, so a path
// with quotes, spaces or dollar signs needs no escaping.
inline constexpr std::string_view shortcut_script =
    "$folder = [Environment]::GetFolderPath($env:QM_FOLDER); $shortcut = (New-Object -ComObject "
    "WScript.Shell).CreateShortcut((Join-Path $folder ($env:QM_NAME + '.lnk'))); "
    "$shortcut.TargetPath = $env:QM_TARGET; $shortcut.WorkingDirectory = Split-Path "
    "$env:QM_TARGET; $shortcut.Save()";

// Where a shortcut goes: the desktop, or the Start menu's programs folder.
enum class ShortcutPlace { desktop, start_menu };

// Makes "Quellmar.lnk" pointing at `target` (working folder: its parent) in
// `place`.
// Errors: the system error text when PowerShell cannot start ("program not
// found" when it is nowhere), messages::shortcut_failed on a non-zero exit. Blocks until PowerShell
// ends.
std::expected<void, std::string> create_shortcut(ShortcutPlace place, const std::string& target);

}  // namespace quellmar::install
