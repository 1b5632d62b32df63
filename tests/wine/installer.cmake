# The installer program under Wine: its executable image (subsystem,
# imports, resources) and its start against a stand-in WebView2 runtime.
# Included by this folder's CMakeLists.txt when the window is built.
if(NOT TARGET quellmar-installer)
  return()
endif()

# The test runtime: a stand-in for the runtime's client DLL, a DLL beside
# it that it imports and one it loads by name while it runs. Static runtime,
# so they need nothing beside them either. Built for these tests only, never
# installed.
#
# Its objects start from base classes generated from the pinned SDK header:
# every method of each interface it hands out answers E_NOTIMPL unless the
# test runtime implements it.
set(_standin_interfaces
  ICoreWebView2Environment14 ICoreWebView2Controller4 ICoreWebView2_27 ICoreWebView2Settings9
  ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebResourceRequest
  ICoreWebView2HttpRequestHeaders ICoreWebView2PermissionRequestedEventArgs
  ICoreWebView2DownloadStartingEventArgs
  ICoreWebView2WebResourceResponse ICoreWebView2NavigationStartingEventArgs
  ICoreWebView2NavigationCompletedEventArgs ICoreWebView2WebMessageReceivedEventArgs
  ICoreWebView2ProcessFailedEventArgs2 ICoreWebView2BrowserProcessExitedEventArgs)
# The SDK's include folder comes first among the interface's folders.
get_target_property(_sdk_dirs quellmar_webview2_sdk INTERFACE_INCLUDE_DIRECTORIES)
list(GET _sdk_dirs 0 _sdk_include)
set(_standin_generated ${CMAKE_CURRENT_BINARY_DIR}/standin_generated/not_implemented.hpp)
find_program(QUELLMAR_PYTHON3 python3 REQUIRED)
add_custom_command(OUTPUT ${_standin_generated}
  COMMAND ${QUELLMAR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/generate_not_implemented.py
          ${_sdk_include}/WebView2.h ${_standin_generated} ${_standin_interfaces}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/generate_not_implemented.py
          ${_sdk_include}/WebView2.h
  COMMENT "Generating the test runtime's refusing base classes from WebView2.h")

add_library(quellmar-standin-neighbour SHARED standin_neighbour.cpp)
add_library(quellmar-standin-late-neighbour SHARED standin_neighbour.cpp)
add_library(quellmar-standin-webview2 SHARED
  standin_webview2.cpp standin_runtime.cpp standin_versions.cpp standin_environment.cpp
  standin_web_view.cpp ${_standin_generated})
set_target_properties(quellmar-standin-neighbour quellmar-standin-late-neighbour
                      PROPERTIES PREFIX "")
set_target_properties(quellmar-standin-webview2 PROPERTIES
                      PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView)
target_include_directories(quellmar-standin-webview2 PRIVATE
                           ${CMAKE_CURRENT_BINARY_DIR}/standin_generated)
target_link_libraries(quellmar-standin-webview2 PRIVATE
                      quellmar-standin-neighbour quellmar_webview2_sdk ole32 uuid user32)
foreach(_standin quellmar-standin-neighbour quellmar-standin-late-neighbour
                 quellmar-standin-webview2)
  target_link_options(${_standin} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()

# The test runtime's own strictness, loaded into a test program.
add_executable(quellmar-test-runtime-tests standin_runtime_test.cpp installer_process.cpp)
target_link_libraries(quellmar-test-runtime-tests PRIVATE
                      quellmar_shell quellmar_platform quellmar_webview2_sdk shlwapi
                      GTest::gtest_main)
target_include_directories(quellmar-test-runtime-tests PRIVATE ${CMAKE_SOURCE_DIR}/core)
target_compile_definitions(quellmar-test-runtime-tests PRIVATE
  QUELLMAR_INSTALLER_PATH="$<TARGET_FILE:quellmar-installer>"
  QUELLMAR_STANDIN_DLL="$<TARGET_FILE:quellmar-standin-webview2>"
  QUELLMAR_STANDIN_NEIGHBOUR="$<TARGET_FILE:quellmar-standin-neighbour>"
  QUELLMAR_STANDIN_LATE_NEIGHBOUR="$<TARGET_FILE:quellmar-standin-late-neighbour>")
add_dependencies(quellmar-test-runtime-tests quellmar-standin-webview2
                 quellmar-standin-neighbour quellmar-standin-late-neighbour)

add_executable(quellmar-installer-tests
  installer_pe_test.cpp installer_process.cpp installer_runtime_failure_test.cpp
  installer_start_test.cpp installer_start_failure_test.cpp installer_window_test.cpp)
target_link_libraries(quellmar-installer-tests PRIVATE
                      quellmar_platform quellmar_build_config quellmar_webview2_sdk
                      nlohmann_json::nlohmann_json GTest::gtest_main)
target_include_directories(quellmar-installer-tests PRIVATE ${CMAKE_SOURCE_DIR}/core)
target_compile_definitions(quellmar-installer-tests PRIVATE
  QUELLMAR_INSTALLER_PATH="$<TARGET_FILE:quellmar-installer>"
  QUELLMAR_STANDIN_DLL="$<TARGET_FILE:quellmar-standin-webview2>"
  QUELLMAR_STANDIN_NEIGHBOUR="$<TARGET_FILE:quellmar-standin-neighbour>"
  QUELLMAR_STANDIN_LATE_NEIGHBOUR="$<TARGET_FILE:quellmar-standin-late-neighbour>")
add_dependencies(quellmar-installer-tests quellmar-installer quellmar-standin-webview2
                 quellmar-standin-neighbour quellmar-standin-late-neighbour)

# The installer shows its window and its boxes: these tests run with an X
# display of their own (Xvfb), in a Wine prefix of their own that only
# programs with a display use.
if(QUELLMAR_WINE)
  set_target_properties(quellmar-test-runtime-tests quellmar-installer-tests PROPERTIES
    CROSSCOMPILING_EMULATOR
    "sh;${CMAKE_CURRENT_SOURCE_DIR}/with_display.sh;${QUELLMAR_WINEPREFIX}-window;${QUELLMAR_WINE}")
endif()
# The runtime registration lives in that prefix's registry: these run one at
# a time.
gtest_discover_tests(quellmar-test-runtime-tests DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS windows RESOURCE_LOCK wine_window_prefix)
gtest_discover_tests(quellmar-installer-tests TEST_FILTER "-*InstallerStartTimeout*:*LaptopScreen*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS windows RESOURCE_LOCK wine_window_prefix TIMEOUT 300)
# The window on a small laptop's screen (in a Wine prefix of its own, as
# with_display.sh gives every screen but the usual one), beside the others.
gtest_discover_tests(quellmar-installer-tests TEST_FILTER "*LaptopScreen*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS windows TIMEOUT 300 ENVIRONMENT QUELLMAR_SCREEN=1366x768x24)
# Each start that waits out the whole bound runs in a Wine prefix of its
# own, beside the others.
gtest_discover_tests(quellmar-installer-tests TEST_FILTER "*InstallerStartTimeout*"
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS windows TIMEOUT 300 ENVIRONMENT QUELLMAR_OWN_WINEPREFIX=1)

# A whole installation's progress as the page receives it, against the test
# runtime and a release on the compiled-in address whose download comes in
# small chunks. The release address is shared with other tests.
if(QUELLMAR_WINE)
  add_executable(quellmar-installer-progress-test installer_progress_test.cpp installer_process.cpp)
  target_link_libraries(quellmar-installer-progress-test PRIVATE
                        quellmar_platform quellmar_build_config quellmar_webview2_sdk
                        nlohmann_json::nlohmann_json GTest::gtest_main)
  target_include_directories(quellmar-installer-progress-test PRIVATE ${CMAKE_SOURCE_DIR}/core)
  target_compile_definitions(quellmar-installer-progress-test PRIVATE
    QUELLMAR_INSTALLER_PATH="$<TARGET_FILE:quellmar-installer>"
    QUELLMAR_STANDIN_DLL="$<TARGET_FILE:quellmar-standin-webview2>"
    QUELLMAR_STANDIN_NEIGHBOUR="$<TARGET_FILE:quellmar-standin-neighbour>"
  QUELLMAR_STANDIN_LATE_NEIGHBOUR="$<TARGET_FILE:quellmar-standin-late-neighbour>")
  add_dependencies(quellmar-installer-progress-test quellmar-installer quellmar-standin-webview2
                   quellmar-standin-neighbour quellmar-standin-late-neighbour
                   quellmar-test-setup)
  # 30 pieces of 12 KiB, 200 ms apart: each read whole before the next comes.
  add_test(NAME InstallerProgress.EveryReportOfAChunkedDownloadReachesThePage
    COMMAND ${QUELLMAR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/with_chunked_release.py
            ${CMAKE_SOURCE_DIR} $<TARGET_FILE:quellmar-test-setup> 12288 30 200
            -- sh ${CMAKE_CURRENT_SOURCE_DIR}/with_display.sh ${QUELLMAR_WINEPREFIX}-window
            ${QUELLMAR_WINE} $<TARGET_FILE:quellmar-installer-progress-test>
            --gtest_filter=InstallerProgress.*)
  set_tests_properties(InstallerProgress.EveryReportOfAChunkedDownloadReachesThePage PROPERTIES
    LABELS windows TIMEOUT 300 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1
    RESOURCE_LOCK "wine_window_prefix;quellmar_release_port")
  # The window closed during the download (20 pieces, 150 ms apart: 3 s to
  # close in) and during the setup run, beside the same kind of release.
  add_test(NAME InstallerClosedDuringAnInstallation
    COMMAND ${QUELLMAR_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/with_chunked_release.py
            ${CMAKE_SOURCE_DIR} $<TARGET_FILE:quellmar-test-setup> 12288 20 150
            -- sh ${CMAKE_CURRENT_SOURCE_DIR}/with_display.sh ${QUELLMAR_WINEPREFIX}-window
            ${QUELLMAR_WINE} $<TARGET_FILE:quellmar-installer-progress-test>
            --gtest_filter=InstallerClosedDuringAnInstallation.*)
  set_tests_properties(InstallerClosedDuringAnInstallation PROPERTIES
    LABELS windows TIMEOUT 300 ENVIRONMENT PYTHONDONTWRITEBYTECODE=1
    RESOURCE_LOCK "wine_window_prefix;quellmar_release_port")
endif()
