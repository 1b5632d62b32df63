# Toolchain for the Windows build: x86_64 mingw-w64 with the posix thread
# model (std::thread, std::mutex), statically linked runtime so every program
# runs with nothing beside it, libraries from the dependency cache made by
# scripts/build-windows-deps.sh, and Wine as the emulator so gtest discovery
# and ctest run the test programs.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         [-DQUELLMAR_WIN_DEPS=/var/cache/quellmar-win-deps]
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_quellmar_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_quellmar_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quellmar_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_quellmar_host}-windres)
set(CMAKE_AR ${_quellmar_host}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_quellmar_host}-ranlib CACHE FILEPATH "")

# The cache folder: a -D value, else the environment, else the default. try_compile
# projects read this file again, so the value is handed down to them.
if(NOT QUELLMAR_WIN_DEPS)
  if(DEFINED ENV{QUELLMAR_WIN_DEPS} AND NOT "$ENV{QUELLMAR_WIN_DEPS}" STREQUAL "")
    set(QUELLMAR_WIN_DEPS "$ENV{QUELLMAR_WIN_DEPS}")
  else()
    set(QUELLMAR_WIN_DEPS /var/cache/quellmar-win-deps)
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELLMAR_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_quellmar_host} ${QUELLMAR_WIN_DEPS})
set(CMAKE_PREFIX_PATH ${QUELLMAR_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the Windows .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${QUELLMAR_WIN_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Windows 10 API level for the headers (SetDefaultDllDirectories and friends);
# newer calls are looked up at run time. Paths into the dependency cache (a
# library's __FILE__) are written relative to it, so a program is the same
# bytes whichever folder holds the cache.
set(_quellmar_c_flags "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -ffile-prefix-map=${QUELLMAR_WIN_DEPS}/=")
set(CMAKE_C_FLAGS_INIT "${_quellmar_c_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_quellmar_c_flags}")
# --allow-multiple-definition: with -std=c++23, g++ 12's <typeinfo> makes
# type_info::operator== an inline function that every object using RTTI may
# emit, and mingw's libstdc++.a defines it too; the PE linker calls that a
# clash (GCC bug 110572, fixed in GCC 13). Both definitions are the same code.
# --no-insert-timestamp: the PE header carries no link time (the linker takes
# SOURCE_DATE_EPOCH's instead when it is set), so two links of the same
# objects give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")

# Wine runs the test programs, in a prefix of the build folder's own (so
# ctest works without any environment set up), quietly, and without offering
# to install Wine Mono and Gecko. wine64 directly, because the /usr/bin/wine
# wrapper warns about a missing 32-bit Wine on every start.
if(NOT QUELLMAR_NO_EMULATOR)
  find_program(QUELLMAR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  set(QUELLMAR_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix of the tests")
  if(QUELLMAR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        env WINEPREFIX=${QUELLMAR_WINEPREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
        ${QUELLMAR_WINE})
  endif()
endif()
