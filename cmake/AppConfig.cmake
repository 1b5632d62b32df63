# The application description: config/identity.json, window.json,
# content_policy.json and permissions.json, checked setting by setting and
# written out as constexpr C++ data (app_config_data.hpp, from
# config/app_config_data.hpp.in). A wrong setting stops the build with the
# file and the setting at fault, so no program is ever built from one.
#
# Included by config/CMakeLists.txt; the tests run it alone:
#   cmake -DQUELLMAR_CONFIG_DIR=DIR -DQUELLMAR_CONFIG_OUTPUT=FILE -P AppConfig.cmake
function(_app_config_fail file text)
  message(FATAL_ERROR "${file}: ${text}")
endfunction()

# A C++ string literal holding `value`.
function(_app_config_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# The JSON object in `file`, as text.
function(_app_config_object out file)
  if(NOT EXISTS ${file})
    _app_config_fail(${file} "the file is missing")
  endif()
  file(READ ${file} text)
  string(JSON type ERROR_VARIABLE error TYPE "${text}")
  if(error OR NOT type STREQUAL "OBJECT")
    _app_config_fail(${file} "the file is not a JSON object")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Member `key` of the object `text` from `file`, which must be a STRING, an
# INTEGER or a BOOLEAN; strings come out as C++ literals, booleans as
# true/false.
function(_app_config_member out file text key kind)
  string(JSON type ERROR_VARIABLE error TYPE "${text}" ${key})
  if(NOT error)
    string(JSON value GET "${text}" ${key})
  endif()
  if(error)
    set(fits FALSE)
  elseif(kind STREQUAL "INTEGER")
    if(type STREQUAL "NUMBER" AND value MATCHES "^-?[0-9]+$")
      set(fits TRUE)
    endif()
  else()
    if(type STREQUAL kind)
      set(fits TRUE)
    endif()
  endif()
  if(NOT fits)
    _app_config_fail(${file} "setting `${key}` is missing or of the wrong type")
  endif()
  if(kind STREQUAL "STRING")
    _app_config_literal(value "${value}")
  elseif(kind STREQUAL "BOOLEAN")
    if(value)
      set(value true)
    else()
      set(value false)
    endif()
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# --- identity.json ----------------------------------------------------------

function(_app_config_identity dir)
  set(file ${dir}/identity.json)
  _app_config_object(text ${file})
  _app_config_member(QUELLMAR_APP_PRODUCT_NAME ${file} "${text}" productName STRING)
  _app_config_member(QUELLMAR_APP_IDENTIFIER ${file} "${text}" identifier STRING)
  _app_config_member(QUELLMAR_APP_PACKAGE_NAME ${file} "${text}" packageName STRING)
  _app_config_member(QUELLMAR_APP_DESCRIPTION ${file} "${text}" description STRING)
  foreach(name QUELLMAR_APP_PRODUCT_NAME QUELLMAR_APP_IDENTIFIER QUELLMAR_APP_PACKAGE_NAME
               QUELLMAR_APP_DESCRIPTION)
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

# --- window.json --------------------------------------------------------------

function(_app_config_window dir)
  set(file ${dir}/window.json)
  _app_config_object(text ${file})
  set(strings label content title)
  set(integers width height)
  set(booleans centered resizable minimizable closable decorations visible focused)
  foreach(key IN LISTS strings)
    _app_config_member(value ${file} "${text}" ${key} STRING)
    set(QUELLMAR_WINDOW_${key} "${value}" PARENT_SCOPE)
  endforeach()
  foreach(key IN LISTS integers)
    _app_config_member(value ${file} "${text}" ${key} INTEGER)
    if(value LESS_EQUAL 0)
      _app_config_fail(${file} "the size must be positive")
    endif()
    set(QUELLMAR_WINDOW_${key} "${value}" PARENT_SCOPE)
  endforeach()
  foreach(key IN LISTS booleans)
    _app_config_member(value ${file} "${text}" ${key} BOOLEAN)
    set(QUELLMAR_WINDOW_${key} "${value}" PARENT_SCOPE)
  endforeach()
  string(JSON content GET "${text}" content)
  if(NOT content MATCHES "^/")
    _app_config_fail(${file} "`content` must be an absolute asset path")
  endif()
  # The page the window shows, for the asset embedder's check.
  set(QUELLMAR_WINDOW_CONTENT_PATH "${content}" PARENT_SCOPE)
  # The page's background, which the window shows before the page's first
  # frame: "#rrggbb", as the page's style sheet writes it.
  _app_config_member(background ${file} "${text}" background STRING)
  string(JSON background GET "${text}" background)
  if(NOT background MATCHES "^#([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])$")
    _app_config_fail(${file} "`background` must be a colour written #rrggbb")
  endif()
  set(QUELLMAR_WINDOW_background
      "{0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}, 0x${CMAKE_MATCH_3}}" PARENT_SCOPE)
  set(QUELLMAR_WINDOW_BACKGROUND "${background}" PARENT_SCOPE)
endfunction()

# --- content_policy.json -----------------------------------------------------

function(_app_config_policy dir)
  set(file ${dir}/content_policy.json)
  _app_config_object(text ${file})
  string(JSON type ERROR_VARIABLE error TYPE "${text}" directives)
  if(NOT error AND type STREQUAL "ARRAY")
    string(JSON count LENGTH "${text}" directives)
  endif()
  if(error OR NOT type STREQUAL "ARRAY" OR count EQUAL 0)
    _app_config_fail(${file} "`directives` must be a non-empty array")
  endif()
  set(arrays "")
  set(directives "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON entry GET "${text}" directives ${i})
    string(JSON entry_type TYPE "${text}" directives ${i})
    set(shaped FALSE)
    if(entry_type STREQUAL "ARRAY")
      string(JSON size LENGTH "${entry}")
      if(size EQUAL 2)
        string(JSON name_type TYPE "${entry}" 0)
        string(JSON sources_type TYPE "${entry}" 1)
        if(name_type STREQUAL "STRING" AND sources_type STREQUAL "ARRAY")
          string(JSON sources LENGTH "${entry}" 1)
          if(sources GREATER 0)
            set(shaped TRUE)
          endif()
        endif()
      endif()
    endif()
    if(NOT shaped)
      _app_config_fail(${file} "each directive is [name, [sources…]]")
    endif()
    string(JSON name GET "${entry}" 0)
    set(literals "")
    math(EXPR last_source "${sources} - 1")
    foreach(j RANGE ${last_source})
      string(JSON source_type TYPE "${entry}" 1 ${j})
      if(source_type STREQUAL "STRING")
        string(JSON source GET "${entry}" 1 ${j})
      endif()
      # A source with a semicolon or a line break would end the directive
      # early or split the header.
      if(NOT source_type STREQUAL "STRING" OR source MATCHES "[;,\r\n]")
        _app_config_fail(${file} "invalid source in ${name}")
      endif()
      _app_config_literal(literal "${source}")
      list(APPEND literals "${literal}")
    endforeach()
    list(JOIN literals ", " literals)
    _app_config_literal(name_literal "${name}")
    string(APPEND arrays
      "inline constexpr std::array<std::string_view, ${sources}> sources_${i}{${literals}};\n")
    string(APPEND directives "    Directive{${name_literal}, policy_sources::sources_${i}},\n")
  endforeach()
  set(QUELLMAR_POLICY_SOURCES "${arrays}" PARENT_SCOPE)
  set(QUELLMAR_POLICY_COUNT ${count} PARENT_SCOPE)
  set(QUELLMAR_POLICY_DIRECTIVES "${directives}" PARENT_SCOPE)
endfunction()

# --- permissions.json --------------------------------------------------------

# The names granted to the page; whether each is an operation of the shell is
# checked when the program is compiled (app/application_context.cpp).
function(_app_config_permissions dir)
  set(file ${dir}/permissions.json)
  _app_config_object(text ${file})
  string(JSON type ERROR_VARIABLE error TYPE "${text}" granted)
  if(error OR NOT type STREQUAL "ARRAY")
    _app_config_fail(${file} "`granted` must be an array")
  endif()
  string(JSON count LENGTH "${text}" granted)
  set(literals "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name_type TYPE "${text}" granted ${i})
      if(NOT name_type STREQUAL "STRING")
        string(JSON name GET "${text}" granted ${i})
        _app_config_fail(${file} "unknown operation ${name}")
      endif()
      string(JSON name GET "${text}" granted ${i})
      _app_config_literal(literal "${name}")
      list(APPEND literals "${literal}")
    endforeach()
  endif()
  list(JOIN literals ",\n    " literals)
  set(QUELLMAR_GRANTED_COUNT ${count} PARENT_SCOPE)
  set(QUELLMAR_GRANTED "${literals}" PARENT_SCOPE)
endfunction()

# Checks the four files of `dir` and writes the data to `output`; sets
# QUELLMAR_WINDOW_CONTENT_PATH to the path of the window's page,
# QUELLMAR_WINDOW_BACKGROUND to its background colour ("#rrggbb"), and
# QUELLMAR_APP_PRODUCT_NAME and QUELLMAR_APP_DESCRIPTION to the identity's
# names as string literals (for the Windows version resource).
function(quellmar_app_config dir output)
  _app_config_identity(${dir})
  _app_config_window(${dir})
  _app_config_policy(${dir})
  _app_config_permissions(${dir})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../config/app_config_data.hpp.in ${output}
                 @ONLY)
  foreach(name QUELLMAR_WINDOW_CONTENT_PATH QUELLMAR_WINDOW_BACKGROUND QUELLMAR_APP_PRODUCT_NAME
               QUELLMAR_APP_DESCRIPTION)
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quellmar_app_config(${QUELLMAR_CONFIG_DIR} ${QUELLMAR_CONFIG_OUTPUT})
endif()
