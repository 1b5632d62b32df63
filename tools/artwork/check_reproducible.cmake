# Regenerates every picture into a fresh folder and compares it byte for byte with the committed
# copy: the page's logo, backdrop and side pictures and the icon set.
#   cmake -DGENERATOR=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_reproducible.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/assets ${WORK_DIR}/icons)
execute_process(COMMAND ${GENERATOR} ${WORK_DIR}/assets ${WORK_DIR}/icons RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the generator failed: ${result}")
endif()

set(files
    assets/logo.png:ui/src/assets/logo.png
    assets/backdrop.webp:ui/src/assets/backdrop.webp
    assets/side.webp:ui/src/assets/side.webp
    icons/quellmar.ico:icons/quellmar.ico)
foreach(size 16 24 32 48 64 256)
  list(APPEND files icons/icon-${size}.png:icons/icon-${size}.png)
endforeach()

set(differing "")
foreach(pair ${files})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 made)
  list(GET pair 1 committed)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${made}
                          ${SOURCE_DIR}/${committed} RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    list(APPEND differing ${committed})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "not what the generator draws: ${differing}\n"
                      "regenerate with: quellmar-artwork ui/src/assets icons")
endif()
list(LENGTH files count)
message(STATUS "all ${count} pictures reproduced byte for byte")
