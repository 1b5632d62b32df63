# Third-party libraries, found the same way for the native and the Windows
# build (the Windows build points CMAKE_PREFIX_PATH / PKG_CONFIG_LIBDIR at its
# own static builds).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

if(QUELLMAR_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUELLMAR_BUILD_SHELL AND NOT WIN32)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()
