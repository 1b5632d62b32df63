# The fuzz build (QUELLMAR_FUZZ): clang with libFuzzer's coverage over every
# library, on top of AddressSanitizer + UBSan, so that a parser and all it
# calls are both guided and checked. The targets are in tests/fuzz.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "QUELLMAR_FUZZ needs clang 16 or newer (CXX=clang++-16)")
endif()
if(NOT QUELLMAR_SANITIZE OR QUELLMAR_SANITIZE STREQUAL "thread")
  message(FATAL_ERROR "QUELLMAR_FUZZ runs under AddressSanitizer: set QUELLMAR_SANITIZE=address")
endif()

# libstdc++ 12 declares std::expected only when __cpp_concepts is 202002L,
# because it relies on conditionally trivial special members. Clang 16
# implements those but still announces 201907L, so the announcement is
# raised here, after proving that the library's std::expected then has the
# trivialities it promises (clang 14 and 15 fail this check).
set(_quellmar_concepts -U__cpp_concepts -D__cpp_concepts=202002L)
include(CheckCXXSourceCompiles)
string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${_quellmar_concepts}")
check_cxx_source_compiles([[
  #include <expected>
  #include <string>
  #include <type_traits>
  static_assert(std::is_trivially_destructible_v<std::expected<int, int>>);
  static_assert(std::is_trivially_copy_constructible_v<std::expected<void, int>>);
  static_assert(!std::is_trivially_destructible_v<std::expected<int, std::string>>);
  int main() {
    std::expected<std::string, std::string> value = std::string("x");
    value = std::unexpected(std::string("y"));
    return value ? 1 : 0;
  }]] QUELLMAR_CLANG_HAS_EXPECTED)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT QUELLMAR_CLANG_HAS_EXPECTED)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} cannot use libstdc++'s std::expected")
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${_quellmar_concepts}>")

add_compile_options(-fsanitize=fuzzer-no-link)
