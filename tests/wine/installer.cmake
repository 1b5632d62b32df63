# The installer program under Wine: its executable image (subsystem,
# imports, resources) and its start against a stand-in WebView2 runtime.
# Included by this folder's CMakeLists.txt when the window is built.
if(NOT TARGET quellmar-installer)
  return()
endif()

# Stand-ins for the runtime's client DLL and a DLL beside it that it imports.
# Static runtime, so they need nothing beside them either.
add_library(quellmar-standin-neighbour SHARED standin_neighbour.cpp)
add_library(quellmar-standin-webview2 SHARED standin_webview2.cpp)
set_target_properties(quellmar-standin-neighbour PROPERTIES PREFIX "")
set_target_properties(quellmar-standin-webview2 PROPERTIES
                      PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView)
target_link_libraries(quellmar-standin-webview2 PRIVATE
                      quellmar-standin-neighbour quellmar_webview2_sdk ole32)
foreach(_standin quellmar-standin-neighbour quellmar-standin-webview2)
  target_link_options(${_standin} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()

add_executable(quellmar-installer-tests installer_pe_test.cpp installer_start_test.cpp)
target_link_libraries(quellmar-installer-tests PRIVATE
                      quellmar_platform quellmar_webview2_sdk GTest::gtest_main)
target_include_directories(quellmar-installer-tests PRIVATE ${CMAKE_SOURCE_DIR}/core)
target_compile_definitions(quellmar-installer-tests PRIVATE
  QUELLMAR_INSTALLER_PATH="$<TARGET_FILE:quellmar-installer>"
  QUELLMAR_STANDIN_DLL="$<TARGET_FILE:quellmar-standin-webview2>"
  QUELLMAR_STANDIN_NEIGHBOUR="$<TARGET_FILE:quellmar-standin-neighbour>")
add_dependencies(quellmar-installer-tests
                 quellmar-installer quellmar-standin-webview2 quellmar-standin-neighbour)
# The runtime registration lives in the Wine prefix's registry.
gtest_discover_tests(quellmar-installer-tests
  PROPERTIES LABELS windows RESOURCE_LOCK wine_prefix_state TIMEOUT 300 DISCOVERY_TIMEOUT 60)
