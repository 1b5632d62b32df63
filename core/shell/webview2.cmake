# The WebView2 backend of the shell (Windows builds), as quellmar_shell.
#
# Only the SDK's headers are used: the runtime is found and started by the
# program itself (webview2_loader.cpp), so no WebView2Loader.dll ships and
# Microsoft's static loader (an MSVC library) is not linked. scripts/setup.sh
# puts the headers of the version pinned in config/windows/webview2_sdk.env
# into QUELLMAR_WEBVIEW2_SDK/<version>/include.
set(QUELLMAR_WEBVIEW2_SDK /var/cache/quellmar-webview2-sdk CACHE PATH
    "Folder of the WebView2 SDK headers that scripts/setup.sh fetched")
file(STRINGS ${CMAKE_SOURCE_DIR}/config/windows/webview2_sdk.env _sdk_version
     REGEX "^WEBVIEW2_SDK_VERSION=")
string(REPLACE "WEBVIEW2_SDK_VERSION=" "" _sdk_version "${_sdk_version}")
set(_sdk_include ${QUELLMAR_WEBVIEW2_SDK}/${_sdk_version}/include)
if(NOT EXISTS ${_sdk_include}/WebView2.h)
  message(FATAL_ERROR "The WebView2 SDK ${_sdk_version} is not in ${QUELLMAR_WEBVIEW2_SDK}: "
                      "run scripts/setup.sh")
endif()
# The runtime version the SDK targets, which the environment options report.
file(STRINGS ${_sdk_include}/WebView2EnvironmentOptions.h _target_line
     REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
string(REGEX REPLACE ".*L\"([0-9.]+)\".*" "\\1" _target_version "${_target_line}")

# The SDK's headers for whatever builds against them (the shell, the tests'
# stand-in runtime). SYSTEM: they carry MSVC pragmas that g++ warns about.
add_library(quellmar_webview2_sdk INTERFACE)
target_include_directories(quellmar_webview2_sdk SYSTEM INTERFACE
  ${_sdk_include} ${CMAKE_CURRENT_SOURCE_DIR}/webview2_include)
target_compile_definitions(quellmar_webview2_sdk INTERFACE
  QUELLMAR_WEBVIEW2_TARGET_VERSION=L"${_target_version}")

add_library(quellmar_shell STATIC
  webview2_failure_box.cpp webview2_loader.cpp webview2_operations.cpp webview2_options.cpp
  webview2_shell.cpp webview2_single_instance.cpp webview2_startup.cpp webview2_view.cpp
  webview2_window.cpp)
target_link_libraries(quellmar_shell
  PUBLIC quellmar_shell_core
  PRIVATE quellmar_webview2_sdk quellmar_platform ole32 uuid shlwapi shell32 user32 gdi32 dwmapi
          shcore advapi32)
