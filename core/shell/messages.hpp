// Every text of the shell that can reach the person or the page, in one
// place: the reasons a start fails (English, on the standard error stream
// after the program's start-up prefix), the boxes that tell the person why
// (Portuguese), and the refusals of the shell's own operations.
// webview2/start_failure.cpp puts the WebView2 ones together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellmar::shell::messages {

// --- reasons, each before the lower layer's description ---------------------

inline constexpr std::string_view user_data_folder_unusable =
    "the WebView2 user data folder cannot be used: ";
inline constexpr std::string_view environment_failed =
    "the WebView2 environment could not be created: ";
inline constexpr std::string_view environment_timed_out =
    "the WebView2 environment was not created in time: ";
inline constexpr std::string_view window_failed = "the window could not be created: ";
inline constexpr std::string_view controller_failed =
    "the WebView2 controller could not be created: ";
inline constexpr std::string_view controller_timed_out =
    "the WebView2 controller was not created in time: ";
inline constexpr std::string_view navigation_failed = "the page could not be loaded: ";
inline constexpr std::string_view navigation_timed_out = "the page was not loaded in time: ";
inline constexpr std::string_view page_silent = "the page loaded but its script never ran: ";
inline constexpr std::string_view browser_exited_starting =
    "the WebView2 browser process exited during start-up: ";
inline constexpr std::string_view browser_exited =
    "the WebView2 browser process exited while the window was open: ";
inline constexpr std::string_view renderer_exits = "the WebView2 render process kept exiting: ";

// Before the system's description of why the window or COM could not be had.
inline constexpr std::string_view no_com = "COM could not be started: ";
inline constexpr std::string_view no_window_class = "no window class: ";

// --- details of a failed start, after its reason -----------------------------

inline std::string no_display(std::string_view display) {
  std::string text = "no display could be opened (DISPLAY is \"";
  text.append(display).append("\")");
  return text;
}
// How often a render process exited, and how the last one ended.
inline std::string renderer_exit_count(std::size_t exits, long long seconds,
                                       std::string_view last_exit) {
  std::string text =
      std::to_string(exits) + " exits within " + std::to_string(seconds) + " s, the last with ";
  text.append(last_exit);
  return text;
}
// Why a registered WebView2 runtime does not serve.
inline constexpr std::string_view runtime_not_registered = "not registered";
inline std::string runtime_folder_not_absolute(std::string_view folder) {
  std::string text = "registered folder ";
  text.append(folder).append(" is not an absolute path");
  return text;
}
inline std::string runtime_folder_without_version(std::string_view folder) {
  std::string text = "registered folder ";
  text.append(folder).append(" does not end in a version");
  return text;
}
inline std::string runtime_too_old(std::string_view version, std::string_view minimum) {
  std::string text = "version ";
  text.append(version).append(" is older than ").append(minimum);
  return text;
}
inline std::string file_missing(std::string_view path) {
  std::string text(path);
  text.append(" is missing");
  return text;
}
inline std::string no_runtime(std::string_view for_machine, std::string_view for_user) {
  std::string text = "no Microsoft Edge WebView2 Runtime found (for the machine: ";
  text.append(for_machine).append("; for the user: ").append(for_user).append(")");
  return text;
}
// The runtime's own report of its version, once it runs.
inline std::string running_runtime_too_old(std::string_view version, std::string_view minimum) {
  return "the WebView2 runtime " + runtime_too_old(version, minimum);
}
// Before the system's description of why it named no folder.
inline constexpr std::string_view no_local_app_data =
    "the system names no local application data folder: ";
inline std::string local_app_data_not_absolute(std::string_view folder) {
  std::string text = "the local application data folder (";
  text.append(folder).append(") is not an absolute path");
  return text;
}
// Before the runtime's client DLL, then the system's description.
inline constexpr std::string_view cannot_load = "cannot load ";
// The runtime's client DLL without the function that creates the environment.
inline std::string lacks_export(std::string_view dll, std::string_view function) {
  std::string text(dll);
  text.append(" has no ").append(function);
  return text;
}
// Before the name of the interface the runtime lacks.
inline constexpr std::string_view runtime_lacks = "the WebView2 runtime is too old: it has no ";
inline constexpr std::string_view loop_ended_first = "the message loop ended first";

// --- refusals of the shell's operations --------------------------------------

inline constexpr std::string_view window_closed = "the window is closed";
// Before the label the page named as the target of an event.
inline constexpr std::string_view no_such_window = "no window labelled ";
// window.start_dragging without a mouse button held on the page.
inline constexpr std::string_view no_press_to_drag = "no mouse press to drag from";
// Before the system's description of what went wrong with the folder dialog.
inline constexpr std::string_view no_folder_dialog = "no folder dialog: ";
inline constexpr std::string_view folder_dialog_failed = "the folder dialog failed: ";
inline constexpr std::string_view no_folder_chosen = "no folder chosen: ";
inline constexpr std::string_view chosen_item_without_path =
    "the chosen item has no file-system path: ";

// --- the page's assets -------------------------------------------------------

// An asset whose stored bytes do not decode to their recorded size.
inline std::string damaged_asset(std::string_view path) {
  std::string text = "damaged asset ";
  text.append(path);
  return text;
}

// --- boxes -------------------------------------------------------------------

// Runtime missing or older than the program needs, where installing it helps.
inline constexpr std::string_view box_runtime_missing =
    "O Instalador Quellmar precisa do Microsoft Edge WebView2 Runtime, que não foi encontrado "
    "neste computador ou é antigo demais.\n\n"
    "Instale o WebView2 Runtime (gratuito, da Microsoft) e abra o instalador de novo.";
inline constexpr std::string_view box_offer_download =
    "Abrir agora a página de download da Microsoft no navegador?";
// Windows 7, 8 and 8.1 get no runtime new enough.
inline constexpr std::string_view box_runtime_unavailable =
    "O Instalador Quellmar precisa de uma versão do Microsoft Edge WebView2 Runtime que não existe "
    "para esta versão do Windows. É preciso o Windows 10 ou mais novo.";
inline constexpr std::string_view box_user_data_folder =
    "O Instalador Quellmar não pôde usar a sua pasta local de dados de aplicativos "
    "(AppData\\Local).";
inline constexpr std::string_view box_environment_failed =
    "O Microsoft Edge WebView2 Runtime não pôde ser iniciado.";
inline constexpr std::string_view box_environment_timed_out =
    "O Microsoft Edge WebView2 Runtime não respondeu a tempo.";
inline constexpr std::string_view box_window_failed =
    "A janela do Instalador Quellmar não pôde ser criada.";
inline constexpr std::string_view box_controller_failed =
    "O Microsoft Edge WebView2 Runtime não pôde criar a área da janela do instalador.";
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) from environment or controller
// creation.
inline constexpr std::string_view box_user_data_in_use =
    "A pasta de dados do Instalador Quellmar está em uso por outro programa. Feche as outras "
    "cópias do instalador e abra-o de novo.";
inline constexpr std::string_view box_controller_timed_out =
    "O Microsoft Edge WebView2 Runtime não criou a área da janela do instalador a tempo.";
inline constexpr std::string_view box_navigation_failed =
    "A página do Instalador Quellmar não pôde ser carregada.";
inline constexpr std::string_view box_navigation_timed_out =
    "A página do Instalador Quellmar não carregou a tempo.";
inline constexpr std::string_view box_page_silent =
    "A página do Instalador Quellmar carregou, mas não começou a funcionar.";
inline constexpr std::string_view box_browser_exited_starting =
    "O Microsoft Edge WebView2 Runtime foi encerrado enquanto o instalador abria.";
inline constexpr std::string_view box_renderer_exits =
    "O Microsoft Edge WebView2 Runtime não conseguiu manter aberta a página do Instalador "
    "Quellmar: o processo que a mostra foi encerrado várias vezes seguidas. Um antivírus que "
    "interfere no WebView2 pode causar isso. O instalador será fechado; se uma instalação estava "
    "em andamento, ela foi interrompida.";
inline constexpr std::string_view box_browser_exited =
    "O Microsoft Edge WebView2 Runtime, que mostra a janela do instalador, foi encerrado. O "
    "instalador será fechado; uma instalação em andamento foi interrompida. Abra o instalador de "
    "novo.";
// Before the reason, so that a person asking for help can quote it.
inline constexpr std::string_view box_details = "\n\nDetalhes: ";

}  // namespace quellmar::shell::messages
