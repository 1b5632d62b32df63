# The contract between the page and the core: config/page_contract.json names
# the commands with their arguments and answers, the events with their
# payloads, the records with their members in the order they are written,
# and the progress record's phases. Checked here, entry by entry, and written
# out as C++ names (page_contract.hpp); the page build writes its TypeScript
# module from the same file (ui/scripts/page_contract.mjs). Both sides take
# every name from it, so they cannot disagree: a name one side uses and the
# contract lacks fails that side's build.
#
# The file's shape (arrays throughout, since member order is part of it):
#   "commands": [[name, [[argument, type]…], answer type]…]
#   "events":   [[name, payload type]…]
#   "records":  [[Name, [[member, type]…]]…]
#   "progress": [Name, discriminating member, [[phase, [[member, type]…]]…]]
# A type is string, boolean, bytes (an unsigned 64-bit count), null or a
# record's Name, and a trailing ? lets it be null.
#
# Included by config/CMakeLists.txt; the tests run it alone:
#   cmake -DQUELLMAR_CONTRACT=FILE -DQUELLMAR_CONTRACT_OUTPUT=FILE -P PageContract.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_policy(VERSION 3.25)
endif()

function(_contract_fail file text)
  message(FATAL_ERROR "${file}: ${text}")
endfunction()

# Item `index` of the array at `path…` in `text`, which must be of `kind`.
function(_contract_item out file text kind what)
  string(JSON type ERROR_VARIABLE error TYPE "${text}" ${ARGN})
  if(error OR NOT type STREQUAL kind)
    _contract_fail(${file} "${what}")
  endif()
  string(JSON value GET "${text}" ${ARGN})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(_contract_length out file text what)
  string(JSON type ERROR_VARIABLE error TYPE "${text}" ${ARGN})
  if(error OR NOT type STREQUAL "ARRAY")
    _contract_fail(${file} "${what}")
  endif()
  string(JSON length LENGTH "${text}" ${ARGN})
  set(${out} ${length} PARENT_SCOPE)
endfunction()

# As _contract_length, for a list that must not be empty.
function(_contract_count out file text what)
  _contract_length(length ${file} "${text}" "${what}" ${ARGN})
  if(length EQUAL 0)
    _contract_fail(${file} "${what}")
  endif()
  set(${out} ${length} PARENT_SCOPE)
endfunction()

# lowerCamel or PascalCase, or kebab-case, as a C++ name in snake_case.
function(_contract_snake out name)
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" name "${name}")
  string(REPLACE "-" "_" name "${name}")
  string(TOLOWER "${name}" name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(_contract_member_shape "^[a-z][a-zA-Z0-9]*$")

function(_contract_check_type file type records where)
  string(REGEX REPLACE "\\?$" "" bare "${type}")
  if(NOT bare MATCHES "^(string|boolean|bytes|null)$" AND NOT bare IN_LIST records)
    _contract_fail(${file} "${where}: unknown type `${type}`")
  endif()
endfunction()

# The [[name, type]…] list at `path…`: checks each name's shape and each
# type against the known `records`, and sets `out` to the names in order.
function(_contract_members out file text records where)
  _contract_length(count ${file} "${text}" "${where} must be a list of [name, type]" ${ARGN})
  set(names "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      _contract_item(name ${file} "${text}" STRING "${where}: each member is [name, type]"
                     ${ARGN} ${i} 0)
      _contract_item(type ${file} "${text}" STRING "${where}: each member is [name, type]"
                     ${ARGN} ${i} 1)
      if(NOT name MATCHES "${_contract_member_shape}")
        _contract_fail(${file} "${where}: `${name}` is not a lowerCamelCase name")
      endif()
      _contract_check_type(${file} "${type}" "${records}" "${where}")
      list(APPEND names ${name})
    endforeach()
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()


function(_contract_line out text)
  set(${out} "${${out}}${text}\n" PARENT_SCOPE)
endfunction()

# A namespace of string_view constants, one per name; names are unique.
function(_contract_names out namespace comment)
  set(block "")
  _contract_line(block "// ${comment}")
  _contract_line(block "namespace ${namespace} {")
  set(seen "")
  foreach(name IN LISTS ARGN)
    if(name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${name})
    _contract_snake(id ${name})
    _contract_line(block "inline constexpr std::string_view ${id} = \"${name}\";")
  endforeach()
  _contract_line(block "}  // namespace ${namespace}")
  _contract_line(block "")
  set(${out} "${${out}}${block}" PARENT_SCOPE)
endfunction()

function(quellmar_page_contract file output)
  if(NOT EXISTS ${file})
    _contract_fail(${file} "the file is missing")
  endif()
  file(READ ${file} text)
  string(JSON type ERROR_VARIABLE error TYPE "${text}")
  if(error OR NOT type STREQUAL "OBJECT")
    _contract_fail(${file} "the file is not a JSON object")
  endif()

  # Record names first: every type may name any record.
  _contract_count(record_count ${file} "${text}" "`records` must be a list of [Name, members]"
                   records)
  _contract_item(progress_name ${file} "${text}" STRING
                 "`progress` is [Name, member, [[phase, members]…]]" progress 0)
  set(records ${progress_name})
  math(EXPR last_record "${record_count} - 1")
  foreach(i RANGE ${last_record})
    _contract_item(name ${file} "${text}" STRING "`records`: each record is [Name, members]"
                   records ${i} 0)
    if(NOT name MATCHES "^[A-Z][A-Za-z0-9]*$")
      _contract_fail(${file} "`records`: `${name}` is not a PascalCase name")
    endif()
    list(APPEND records ${name})
  endforeach()

  set(body "")
  # Commands: lower snake case, each with its arguments and its answer.
  _contract_count(count ${file} "${text}" "`commands` must be a list of [name, arguments, answer]"
                   commands)
  math(EXPR last "${count} - 1")
  set(command_names "")
  set(argument_blocks "")
  foreach(i RANGE ${last})
    _contract_item(name ${file} "${text}" STRING
                   "`commands`: each command is [name, arguments, answer]" commands ${i} 0)
    if(NOT name MATCHES "^[a-z][a-z0-9]*(_[a-z0-9]+)*$")
      _contract_fail(${file} "`commands`: `${name}` is not a snake_case name")
    endif()
    _contract_item(answer ${file} "${text}" STRING
                   "`commands`: each command is [name, arguments, answer]" commands ${i} 2)
    _contract_check_type(${file} "${answer}" "${records}" "command ${name}")
    _contract_members(argument_names ${file} "${text}" "${records}" "command ${name}" commands
                      ${i} 1)
    list(APPEND command_names ${name})
    if(argument_names)
      _contract_names(argument_blocks ${name}_args "The arguments of ${name}."
                      ${argument_names})
    endif()
  endforeach()
  _contract_names(body command "The program's commands, by the names the page calls."
                  ${command_names})
  string(APPEND body "${argument_blocks}")

  # Events: lower kebab case, each with its payload.
  _contract_count(count ${file} "${text}" "`events` must be a list of [name, payload]" events)
  math(EXPR last "${count} - 1")
  set(event_names "")
  foreach(i RANGE ${last})
    _contract_item(name ${file} "${text}" STRING "`events`: each event is [name, payload]"
                   events ${i} 0)
    _contract_item(payload ${file} "${text}" STRING "`events`: each event is [name, payload]"
                   events ${i} 1)
    if(NOT name MATCHES "^[a-z][a-z0-9]*(-[a-z0-9]+)*$")
      _contract_fail(${file} "`events`: `${name}` is not a kebab-case name")
    endif()
    _contract_check_type(${file} "${payload}" "${records}" "event ${name}")
    list(APPEND event_names ${name})
  endforeach()
  _contract_names(body event "The events the core sends the page." ${event_names})

  # Records: their members' names, in order.
  foreach(i RANGE ${last_record})
    string(JSON name GET "${text}" records ${i} 0)
    _contract_members(member_names ${file} "${text}" "${records}" "record ${name}" records ${i} 1)
    _contract_snake(id ${name})
    _contract_names(body ${id} "The members of ${name}, in the order they are written."
                    ${member_names})
  endforeach()

  # The progress record: its discriminating member, then each phase's own.
  _contract_item(discriminator ${file} "${text}" STRING
                 "`progress` is [Name, member, [[phase, members]…]]" progress 1)
  if(NOT discriminator MATCHES "${_contract_member_shape}")
    _contract_fail(${file} "`progress`: `${discriminator}` is not a lowerCamelCase name")
  endif()
  _contract_count(count ${file} "${text}" "`progress` is [Name, member, [[phase, members]…]]"
                  progress 2)
  math(EXPR last "${count} - 1")
  set(progress_members ${discriminator})
  set(phases "")
  foreach(i RANGE ${last})
    _contract_item(phase ${file} "${text}" STRING "`progress`: each phase is [phase, members]"
                   progress 2 ${i} 0)
    if(NOT phase MATCHES "^[a-z]+$")
      _contract_fail(${file} "`progress`: `${phase}` is not a lower-case phase")
    endif()
    if(phase IN_LIST phases)
      _contract_fail(${file} "`progress`: the phase `${phase}` is written twice")
    endif()
    list(APPEND phases ${phase})
    _contract_members(members ${file} "${text}" "${records}" "phase ${phase}" progress 2 ${i} 1)
    list(APPEND progress_members ${members})
  endforeach()
  _contract_snake(id ${progress_name})
  _contract_names(body ${id} "The members of ${progress_name}, in the order they are written."
                  ${progress_members})
  list(JOIN phases ", " enumerators)
  list(LENGTH phases phase_count)
  set(quoted "")
  foreach(phase IN LISTS phases)
    list(APPEND quoted "\"${phase}\"")
  endforeach()
  list(JOIN quoted ", " quoted)
  _contract_line(body "// The phases of an installation, in the order they come.")
  _contract_line(body "enum class Phase { ${enumerators} };")
  _contract_line(body "inline constexpr std::array<std::string_view, ${phase_count}> phase_names{")
  _contract_line(body "    ${quoted}};")
  _contract_line(body "constexpr std::string_view phase_name(Phase phase) {")
  _contract_line(body "  return phase_names[static_cast<std::size_t>(phase)];")
  _contract_line(body "}")

  file(CONFIGURE OUTPUT ${output} CONTENT
"// Generated from config/page_contract.json by cmake/PageContract.cmake: the
// names the page and the core share. Edit the contract, not this file.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quellmar::contract {

${body}
}  // namespace quellmar::contract
" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quellmar_page_contract(${QUELLMAR_CONTRACT} ${QUELLMAR_CONTRACT_OUTPUT})
endif()
