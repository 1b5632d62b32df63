# Reads config/product.env into CMake variables of the same names. The file is
# also sourced by the shell scripts, so values may be single-quoted.
set(QUELLMAR_PRODUCT_ENV ${CMAKE_SOURCE_DIR}/config/product.env)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLMAR_PRODUCT_ENV})
file(STRINGS ${QUELLMAR_PRODUCT_ENV} _fact_lines REGEX "^[A-Z_]+=")
foreach(_line IN LISTS _fact_lines)
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${_line}")
  set(_name "${CMAKE_MATCH_1}")
  set(_value "${CMAKE_MATCH_2}")
  if(_value MATCHES "^'(.*)'$")
    set(_value "${CMAKE_MATCH_1}")
  endif()
  set(${_name} "${_value}")
endforeach()
foreach(_fact QUELLMAR_VERSION QUELLMAR_PRODUCT_NAME QUELLMAR_LAUNCHER_EXECUTABLE
              QUELLMAR_UNINSTALL_KEY QUELLMAR_LAUNCHER_SETTINGS_FOLDER QUELLMAR_WINDOW_CLASS
              QUELLMAR_DEMO_VERSION QUELLMAR_DEMO_PORT)
  if(NOT DEFINED ${_fact})
    message(FATAL_ERROR "config/product.env lacks ${_fact}")
  endif()
endforeach()
# The version as the Windows version resource writes it: 1,0,0,0.
string(REPLACE "." "," QUELLMAR_VERSION_COMMAS "${QUELLMAR_VERSION},0")
# C++ string literals hold backslashes doubled.
string(REPLACE "\\" "\\\\" QUELLMAR_UNINSTALL_KEY_C "${QUELLMAR_UNINSTALL_KEY}")
# The same key below HKEY_CURRENT_USER, as the Win32 registry calls name it.
string(REGEX REPLACE "^HKCU\\\\" "" _subkey "${QUELLMAR_UNINSTALL_KEY}")
string(REPLACE "\\" "\\\\" QUELLMAR_UNINSTALL_SUBKEY_C "${_subkey}")
