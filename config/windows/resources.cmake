# The installer's Windows resources as an object library,
# quellmar_windows_resources: version resource, manifest and the icon group
# 32512. Linking it into an executable gives that executable the resources.
# Included by whatever builds a Windows program that carries them.
if(TARGET quellmar_windows_resources OR NOT WIN32)
  return()
endif()
enable_language(RC)

set(_res_dir ${CMAKE_CURRENT_LIST_DIR})
set(_out_dir ${CMAKE_BINARY_DIR}/config/windows)
set(_images "")
set(_image_files "")
foreach(_size 16 24 32 48 64 256)
  set(_png ${CMAKE_SOURCE_DIR}/icons/icon-${_size}.png)
  list(APPEND _images "${_size}=${_png}")
  list(APPEND _image_files ${_png})
endforeach()

# "|" between the images: a ";" list would not survive the command line.
list(JOIN _images "|" _images_arg)
add_custom_command(
  OUTPUT ${_out_dir}/icon.rc
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_out_dir}/icon.rc "-DIMAGES=${_images_arg}"
          -P ${_res_dir}/make_icon_rc.cmake
  DEPENDS ${_image_files} ${_res_dir}/make_icon_rc.cmake
  COMMENT "Icon group 32512"
  VERBATIM)

configure_file(${_res_dir}/installer.rc.in ${_out_dir}/installer.rc @ONLY)
add_library(quellmar_windows_resources OBJECT ${_out_dir}/installer.rc ${_out_dir}/icon.rc)
set_source_files_properties(${_out_dir}/installer.rc PROPERTIES
  OBJECT_DEPENDS ${_res_dir}/installer.manifest)
target_include_directories(quellmar_windows_resources PRIVATE ${_res_dir})
