# The installer with its real page in Chromium, through the page relay: the
# test runtime (a test-built EmbeddedBrowserWebView.dll) whose web view, when
# the test asks, is a Chromium page on the host, and the wizard test that
# drives it with playwright-core under Wine and Xvfb. Included by this folder's
# CMakeLists.txt; left out unless the installer, Wine, Chromium, Xvfb, nginx,
# node and the page's packages are all there. Screenshots of every screen go
# to page-relay/screenshots in the build folder.
if(NOT TARGET quellmar-installer OR NOT QUELLMAR_WINE)
  return()
endif()

# The test runtime (installer.cmake) becomes the relay's when the test sets
# QUELLMAR_PAGE_RELAY_PORT: these sources connect its web view to the host.
target_sources(quellmar-standin-webview2 PRIVATE
  posted_work.cpp relay_client.cpp standin_page_relay.cpp)
target_include_directories(quellmar-standin-webview2 PRIVATE ${CMAKE_SOURCE_DIR}/core)
target_link_libraries(quellmar-standin-webview2 PRIVATE
  quellmar_platform nlohmann_json::nlohmann_json ws2_32)
# nlohmann/json brings RTTI, so the DLL needs the toolchain's executable fix
# for g++ 12's type_info (see cmake/mingw-w64.cmake).
target_link_options(quellmar-standin-webview2 PRIVATE -Wl,--allow-multiple-definition)

find_program(QUELLMAR_NODE node)
find_program(QUELLMAR_XVFB Xvfb)
find_program(QUELLMAR_NGINX nginx PATHS /usr/sbin)
if(NOT QUELLMAR_NODE OR NOT QUELLMAR_XVFB OR NOT QUELLMAR_NGINX OR NOT EXISTS /usr/bin/chromium
   OR NOT EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/playwright-core)
  message(STATUS "Page relay test left out: node, Xvfb, nginx, chromium or playwright-core missing")
  return()
endif()

add_test(NAME page_relay.WalksTheWizardInChromiumThroughTheProgram
  COMMAND ${QUELLMAR_NODE} --test --test-reporter=spec
          ${CMAKE_CURRENT_SOURCE_DIR}/page_relay/wizard.test.mjs)
set_tests_properties(page_relay.WalksTheWizardInChromiumThroughTheProgram PROPERTIES
  LABELS windows TIMEOUT 300 RESOURCE_LOCK quellmar_release_port
  ENVIRONMENT "QUELLMAR_SOURCE=${CMAKE_SOURCE_DIR};QUELLMAR_RELAY_OUT=${CMAKE_BINARY_DIR}/page-relay;\
QUELLMAR_WINE=${QUELLMAR_WINE};QUELLMAR_INSTALLER=$<TARGET_FILE:quellmar-installer>;\
QUELLMAR_RELAY_RUNTIME=$<TARGET_FILE:quellmar-standin-webview2>;\
QUELLMAR_RELAY_RUNTIME_NEIGHBOUR=$<TARGET_FILE:quellmar-standin-neighbour>;\
QUELLMAR_RELAY_RUNTIME_LATE_NEIGHBOUR=$<TARGET_FILE:quellmar-standin-late-neighbour>;\
QUELLMAR_CHILD_PROBE=$<TARGET_FILE:quellmar-win-child-probe>;\
QUELLMAR_TEST_SETUP=$<TARGET_FILE:quellmar-test-setup>")
