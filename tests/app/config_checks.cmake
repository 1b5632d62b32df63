# The build's checks of the application description: each case below is the
# real config/ with one setting spoilt, and the build must stop with the file
# and the setting named. Run by CTest:
#   cmake -DQUELLMAR_SOURCE=DIR -DQUELLMAR_SCRATCH=DIR [-DQUELLMAR_EMBED_ASSETS=TOOL] -P config_checks.cmake
set(_checker ${QUELLMAR_SOURCE}/cmake/AppConfig.cmake)
set(_failures 0)

# CMake wraps long messages; compare with every run of blanks as one space.
function(_squeezed out text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_fail text)
  message(SEND_ERROR "${text}")
  math(EXPR count "${_failures} + 1")
  set(_failures ${count} PARENT_SCOPE)
endfunction()

# A copy of config/ in its own folder, with `from` replaced by `to` in `file`.
function(_spoilt_config out name file from to)
  set(dir ${QUELLMAR_SCRATCH}/${name})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(part identity window content_policy permissions)
    file(COPY ${QUELLMAR_SOURCE}/config/${part}.json DESTINATION ${dir})
  endforeach()
  file(READ ${dir}/${file} text)
  string(FIND "${text}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case ${name}: config/${file} no longer holds ${from}")
  endif()
  string(REPLACE "${from}" "${to}" text "${text}")
  file(WRITE ${dir}/${file} "${text}")
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

function(_check dir)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DQUELLMAR_CONFIG_DIR=${dir}
            -DQUELLMAR_CONFIG_OUTPUT=${dir}/app_config_data.hpp -P ${_checker}
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  set(result ${result} PARENT_SCOPE)
  _squeezed(error "${error}")
  set(error "${error}" PARENT_SCOPE)
endfunction()

# The real description passes and gives its data.
function(accepted name file from to)
  _spoilt_config(dir ${name} ${file} "${from}" "${to}")
  _check(${dir})
  if(NOT result EQUAL 0 OR NOT EXISTS ${dir}/app_config_data.hpp)
    _fail("case ${name}: refused: ${error}")
  endif()
  set(_failures ${_failures} PARENT_SCOPE)
endfunction()

# The build stops, naming the file and the setting.
function(refused name file from to expected)
  _spoilt_config(dir ${name} ${file} "${from}" "${to}")
  _check(${dir})
  _squeezed(expected "${dir}/${file}: ${expected}")
  string(FIND "${error}" "${expected}" at)
  if(result EQUAL 0 OR at EQUAL -1)
    _fail("case ${name}: expected \"${expected}\", got (${result}) ${error}")
  endif()
  set(_failures ${_failures} PARENT_SCOPE)
endfunction()

accepted(as_written window.json [["label"]] [["label"]])
accepted(any_sources content_policy.json [["data:"]] [["blob:"]])

refused(width_as_text window.json [["width": 1120]] [["width": "1120"]]
        "setting `width` is missing or of the wrong type")
refused(width_fraction window.json [["width": 1120]] [["width": 1120.5]]
        "setting `width` is missing or of the wrong type")
refused(width_zero window.json [["width": 1120]] [["width": 0]] "the size must be positive")
refused(height_negative window.json [["height": 640]] [["height": -640]]
        "the size must be positive")
refused(resizable_as_number window.json [["resizable": false]] [["resizable": 0]]
        "setting `resizable` is missing or of the wrong type")
refused(relative_content window.json [["/index.html"]] [["index.html"]]
        "`content` must be an absolute asset path")
refused(no_label window.json [["label": "main",]] "" "setting `label` is missing or of the wrong type")
refused(window_not_object window.json [[{]] [[[{]] "the file is not a JSON object")
refused(no_product_name identity.json [["productName"]] [["name"]]
        "setting `productName` is missing or of the wrong type")
refused(description_as_list identity.json [["Instalador do launcher da quellmar"]]
        [=[["Instalador do launcher da quellmar"]]=]
        "setting `description` is missing or of the wrong type")

refused(no_directives content_policy.json [=["directives": []=] [=["directives": [], "was": []=]
        "`directives` must be a non-empty array")
refused(source_ends_directive content_policy.json [["data:"]] [["'self'; script-src *"]]
        "invalid source in img-src")
refused(no_sources content_policy.json [=[["'none'"]]=] [=[[]]=]
        "each directive is [name, [sources…]]")

refused(granted_not_list permissions.json [=["granted": []=] [=["granted": "all", "was": []=]
        "`granted` must be an array")
refused(granted_number permissions.json [["dialog.open"]] [[5]] "unknown operation 5")

# The window's page must be one of the page build's files.
if(QUELLMAR_EMBED_ASSETS)
  set(dir ${QUELLMAR_SCRATCH}/page_missing)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/dist)
  file(WRITE ${dir}/dist/start.html "<script src=\"/a.js\"></script>")
  file(WRITE ${dir}/dist/a.js "")
  execute_process(
    COMMAND ${QUELLMAR_EMBED_ASSETS} page ${dir}/out.cpp f h.hpp ${dir}/dist /index.html
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  string(FIND "${error}" "config/window.json: setting `content`: /index.html is not" at)
  if(result EQUAL 0 OR at EQUAL -1)
    _fail("case page_missing: (${result}) ${error}")
  endif()
  execute_process(
    COMMAND ${QUELLMAR_EMBED_ASSETS} page ${dir}/out.cpp f h.hpp ${dir}/dist /start.html
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    _fail("case page_present: (${result}) ${error}")
  endif()
endif()

if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} case(s) failed")
endif()
