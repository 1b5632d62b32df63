// Every text of the shell that can reach the person, in one place: the
// reasons a start fails (English, on the standard error stream after the
// program's start-up prefix) and the boxes that tell the person why
// (Portuguese). webview2/start_failure.cpp puts the WebView2 ones together.
#pragma once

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
inline constexpr std::string_view browser_exited_starting =
    "the WebView2 browser process exited during start-up: ";
inline constexpr std::string_view browser_exited =
    "the WebView2 browser process exited while the window was open: ";
inline constexpr std::string_view other_copy_not_shown =
    "another copy of the installer is starting and showed no window in time: ";
// Linux: the first copy on this display did not bring its window forward.
inline constexpr std::string_view other_copy_not_answering =
    "the installer is already open on display ";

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
    "O Instalador Quellmar não pôde usar a sua pasta de dados de aplicativos (LOCALAPPDATA).";
inline constexpr std::string_view box_environment_failed =
    "O Microsoft Edge WebView2 Runtime não pôde ser iniciado.";
inline constexpr std::string_view box_environment_timed_out =
    "O Microsoft Edge WebView2 Runtime não respondeu a tempo.";
inline constexpr std::string_view box_window_failed =
    "A janela do Instalador Quellmar não pôde ser criada.";
inline constexpr std::string_view box_controller_failed =
    "O Microsoft Edge WebView2 Runtime não pôde criar a área da janela do instalador.";
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) from controller creation.
inline constexpr std::string_view box_user_data_in_use =
    "A pasta de dados do Instalador Quellmar está em uso por outro programa. Feche as outras "
    "cópias do instalador e abra-o de novo.";
inline constexpr std::string_view box_controller_timed_out =
    "O Microsoft Edge WebView2 Runtime não criou a área da janela do instalador a tempo.";
inline constexpr std::string_view box_navigation_failed =
    "A página do Instalador Quellmar não pôde ser carregada.";
inline constexpr std::string_view box_navigation_timed_out =
    "A página do Instalador Quellmar não carregou a tempo.";
inline constexpr std::string_view box_browser_exited_starting =
    "O Microsoft Edge WebView2 Runtime foi encerrado enquanto o instalador abria.";
inline constexpr std::string_view box_browser_exited =
    "O Microsoft Edge WebView2 Runtime, que mostra a janela do instalador, foi encerrado. O "
    "instalador será fechado; uma instalação em andamento foi interrompida. Abra o instalador de "
    "novo.";
inline constexpr std::string_view box_other_copy_not_shown =
    "Outra cópia do Instalador Quellmar está abrindo, mas não mostrou a sua janela.";
// Before the reason, so that a person asking for help can quote it.
inline constexpr std::string_view box_details = "\n\nDetalhes: ";

}  // namespace quellmar::shell::messages
