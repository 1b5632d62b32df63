// Every text of the installation steps that can reach the user, in one place.
// The release client's texts are in release/messages.hpp; the pipeline passes
// them on unchanged.
//
// The same rule for prefixes as there: the step that calls a lower layer puts
// its prefix before the lower layer's description, once.
#pragma once

#include <string_view>

namespace quellmar::install::messages {

// The folder the user chose is not an absolute path once trimmed.
inline constexpr std::string_view invalid_folder = "escolha uma pasta de instalação válida";

// The setup program could not be started: before the system's description.
inline constexpr std::string_view setup_start_failed = "não foi possível iniciar a instalação: ";
// The setup program is always started by the full path of the file that was
// verified; a bare name would be looked for on the search path.
inline constexpr std::string_view setup_not_a_full_path =
    "the setup program is not given by its full path: ";
// It ran, but failed or left no launcher behind.
inline constexpr std::string_view setup_unfinished = "a instalação não foi concluída";

// Another installation of this user runs, in this process or another one.
inline constexpr std::string_view install_running = "já existe uma instalação em andamento";

inline constexpr std::string_view shortcut_failed = "não foi possível criar o atalho";

}  // namespace quellmar::install::messages
