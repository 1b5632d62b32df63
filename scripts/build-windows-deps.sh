#!/bin/sh
# Builds the static Windows (x86_64, mingw-w64 posix) libraries the Windows
# build links: libcurl (Schannel, so Windows' own trust store applies),
# libsodium, Brotli and GoogleTest, from Debian's source
# packages, into a cache folder outside the source tree:
#   ${QUELLMAR_WIN_DEPS:-/var/cache/quellmar-win-deps}
# Each library leaves a stamp "<name>-<version>-r<recipe>" there and is
# rebuilt only when its stamp is missing. nlohmann-json is header-only: its
# system headers and CMake package are copied into the cache so the cross
# build never has to look into /usr/include.
# Needs: mingw-w64, cmake, ninja, dpkg-dev (apt-get source with a deb-src
# entry), autoconf, automake, libtool.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
deps=${QUELLMAR_WIN_DEPS:-/var/cache/quellmar-win-deps}
host=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64.cmake"
jobs=${QUELLMAR_JOBS:-2}

mkdir -p "$deps/src" "$deps/lib/pkgconfig" "$deps/include" "$deps/stamps"
export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
export PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig"
# How the libraries are built: raise it when a change here must reach caches
# made before (2: no cache folder in the objects).
recipe=2
# Source paths that reach the objects (a library's __FILE__) are written
# relative to the cache, so that the installer is the same bytes whichever
# folder the cache is in; the toolchain file does the same for CMake builds.
prefix_map="-ffile-prefix-map=$deps/="

started=$(date +%s)

# The version `apt-get source` would fetch for a source package, e.g.
# 7.88.1-10+deb12u15 (asked without downloading anything). A pipeline's
# status is its last command's, so set -e would let an empty answer through
# to the stamps and the download: it ends the script here instead.
source_version() {
  found=$(apt-get source --only-source --print-uris -q "$1" 2>/dev/null |
    sed -n "s/.* $1_\([^ ]*\)\.dsc .*/\1/p" | head -n 1 | sed 's/^[0-9]*://')
  if [ -z "$found" ]; then
    echo "build-windows-deps: apt-get source knows no version of $1 (is a deb-src entry configured?)" >&2
    exit 1
  fi
  echo "$found"
}

# 1.0.9-2+deb12u1 -> 1.0.9: the version without epoch and Debian revision.
upstream_of() { echo "$1" | sed 's/^[0-9]*://; s/-[^-]*$//'; }

# The versions of source package $1 a build may take, newest first, one per
# line: the one apt-get source would fetch, then the older ones that differ
# from it only in Debian's revision (apt-cache showsrc lists them). The
# package source may serve a security update's binaries but not its source,
# so the older revisions are what is left to build from.
source_candidates() {
  preferred=$(source_version "$1")
  echo "$preferred"
  older=""
  for version in $(apt-cache showsrc --only-source "$1" 2>/dev/null |
    sed -n 's/^Version: *//p' | sed 's/^[0-9]*://'); do
    [ "$(upstream_of "$version")" = "$(upstream_of "$preferred")" ] || continue
    dpkg --compare-versions "$version" lt "$preferred" || continue
    case " $older " in *" $version "*) continue ;; esac
    older="$older $version"
  done
  # Newest first, by Debian's own ordering.
  while [ -n "$older" ]; do
    newest=""
    for version in $older; do
      if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then
        newest=$version
      fi
    done
    echo "$newest"
    older=$(for version in $older; do [ "$version" = "$newest" ] || printf ' %s' "$version"; done)
  done
}

stamp_of() { echo "$deps/stamps/$1-$2-r$recipe"; }
# Leaves the stamp of library $1 at version $2, and only that one: the stamps
# also tell what a build was made with. $3, when given, says why this version
# was taken; the release build information repeats it.
mark_built() {
  rm -f "$deps/stamps/$1-"*
  printf '%s' "${3:-}" >"$(stamp_of "$1" "$2")"
}

# Unpacks Debian's source package $1 at version $2 into
# $deps/src/$1-<version> and prints the folder; fails when the source cannot
# be fetched. Debian's patches are applied by dpkg-source.
fetch_source() {
  pkg=$1
  ver=$2
  dir="$deps/src/$pkg-$ver"
  if [ ! -d "$dir" ]; then
    work="$deps/src/.fetch-$pkg"
    rm -rf "$work"
    mkdir -p "$work"
    if ! (cd "$work" && apt-get source --only-source -q "$pkg=$ver" >/dev/null 2>&1); then
      rm -rf "$work"
      return 1
    fi
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$unpacked" "$dir"
    rm -rf "$work"
  fi
  echo "$dir"
}

# Chooses the version of source package $1 to use: the newest candidate that
# is already built or whose source can be fetched. Sets $ver, $src (empty
# when the build is current) and $why (why an older revision was taken).
choose_source() {
  candidates=$(source_candidates "$1")
  preferred=$(echo "$candidates" | head -n 1)
  why=""
  for ver in $candidates; do
    [ "$ver" = "$preferred" ] || why="in place of $preferred, whose source could not be fetched"
    if [ -f "$(stamp_of "$1" "$ver")" ]; then
      src=""
      return 0
    fi
    if src=$(fetch_source "$1" "$ver"); then
      [ -z "$why" ] || echo "build-windows-deps: $1: the source of $preferred could not be fetched; building $ver, the newest revision of $(upstream_of "$preferred") that could" >&2
      return 0
    fi
  done
  echo "build-windows-deps: apt-get source $1 failed for every revision of $(upstream_of "$preferred") (tried:" $candidates")" >&2
  exit 1
}

cmake_lib() {
  src=$1
  build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" \
    -DQUELLMAR_WIN_DEPS="$deps" -DQUELLMAR_NO_EMULATOR=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
  rm -rf "$build"
}

# --- libsodium -------------------------------------------------------------
choose_source libsodium
if [ -n "$src" ]; then
  echo "build-windows-deps: libsodium $ver"
  (
    cd "$src"
    [ -x configure ] || ./autogen.sh -s >/dev/null 2>&1
    ./configure -q --host=$host --prefix="$deps" --disable-shared --enable-static \
      --disable-dependency-tracking --disable-pie CPPFLAGS="$prefix_map" >/dev/null
    make -s -j "$jobs" -C src >/dev/null
    make -s -C src install >/dev/null
    make -s install-pkgconfigDATA >/dev/null
  )
  # A static libsodium must not be declared dllimport by its headers.
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DSODIUM_STATIC|' "$deps/lib/pkgconfig/libsodium.pc"
  mark_built libsodium "$ver" "$why"
fi

# --- Brotli ----------------------------------------------------------------
# Its CMake build always makes DLLs beside "-static" archives and its .pc
# files leave libbrotlicommon to Requires.private, which a non-static
# pkg-config query drops; so the three archives are built here directly and
# the .pc files name every archive they need.
choose_source brotli
if [ -n "$src" ]; then
  echo "build-windows-deps: brotli $ver"
  obj="$deps/src/brotli-obj"
  rm -rf "$obj"
  for part in common dec enc; do
    mkdir -p "$obj/$part"
    for c in "$src"/c/$part/*.c; do
      $CC -O2 $prefix_map -I"$src/c/include" -c "$c" -o "$obj/$part/$(basename "$c" .c).o"
    done
    rm -f "$deps/lib/libbrotli$part.a"
    $AR rcs "$deps/lib/libbrotli$part.a" "$obj/$part"/*.o
  done
  rm -rf "$obj" "$deps/include/brotli"
  cp -r "$src/c/include/brotli" "$deps/include/"
  bver=$(echo "$ver" | sed 's/-.*//')
  for part in common dec enc; do
    libs="-lbrotli$part"
    [ $part = common ] || libs="$libs -lbrotlicommon"
    cat >"$deps/lib/pkgconfig/libbrotli$part.pc" <<PC
prefix=$deps
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libbrotli$part
Description: Brotli $part library (static, Windows)
Version: $bver
Libs: -L\${libdir} $libs
Cflags: -I\${includedir}
PC
  done
  mark_built brotli "$ver" "$why"
fi

# --- libcurl ---------------------------------------------------------------
# HTTPS through Schannel only; everything the installer does not speak is off.
choose_source curl
if [ -n "$src" ]; then
  echo "build-windows-deps: curl $ver"
  cmake_lib "$src" "$deps/src/curl-build" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF \
    -DCURL_USE_WOLFSSL=OFF -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DENABLE_UNICODE=ON \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_RTSP=ON \
    -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_TFTP=ON \
    -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_SMTP=ON \
    -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_MQTT=ON -DCURL_DISABLE_SMB=ON \
    -DCURL_DISABLE_FTP=ON -DCURL_DISABLE_FILE=ON -DCURL_CA_BUNDLE=none \
    -DCURL_CA_PATH=none -DCURL_DISABLE_TESTS=ON -DENABLE_MANUAL=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Perl=ON
  mark_built curl "$ver" "$why"
fi

# --- GoogleTest --------------------------------------------------------------
ver=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo system)
if [ ! -f "$(stamp_of googletest "$ver")" ]; then
  echo "build-windows-deps: googletest $ver"
  cmake_lib /usr/src/googletest "$deps/src/googletest-build" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON
  mark_built googletest "$ver"
fi

# --- nlohmann-json (headers only) ---------------------------------------------
ver=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
if [ ! -f "$(stamp_of nlohmann-json "$ver")" ]; then
  rm -rf "$deps/include/nlohmann" "$deps/share/cmake/nlohmann_json"
  mkdir -p "$deps/share/cmake"
  cp -r /usr/include/nlohmann "$deps/include/"
  cp -r /usr/share/cmake/nlohmann_json "$deps/share/cmake/"
  mark_built nlohmann-json "$ver"
fi

echo "build-windows-deps: ready in $deps ($(($(date +%s) - started)) s)"
