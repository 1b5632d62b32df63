// Seeds the launcher's settings file, %APPDATA%\quellmar.launcher\settings.json,
// with the update preference, once: an existing file is never touched.
#pragma once

namespace quellmar::install {

// Writes {"updates":{"checkOnStart":C,"notify":C}} when the file does not
// exist yet. First removes the temporary copies that an earlier run left
// in the folder when it died while writing the file (the file itself, if
// there, is not touched). Never fails: APPDATA unset, a folder that cannot
// be made and a failed write all end silently.
void write_launcher_settings(bool check_updates);

}  // namespace quellmar::install
