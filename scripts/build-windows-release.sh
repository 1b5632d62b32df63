#!/bin/sh
# The Windows installer as it is handed out: quellmar-installer.exe built
# optimised for size (MinSizeRel), stripped, and reproducible, so that anyone
# can build a published release again and compare it byte for byte. The same
# sources, settings and Debian packages give the same file in any folder at
# any time: the program holds no build folder, the page's files are packed in
# sorted order, and the PE header's time is SOURCE_DATE_EPOCH, which both the
# linker and strip (which would write the current time) honour.
#
#   scripts/build-windows-release.sh [--out=DIR] [-DSETTING=VALUE ...]
#
# The -D settings are the build-time configuration (QUELLMAR_RELEASE_BASE_URL,
# QUELLMAR_RELEASE_PUBLIC_KEY, QUELLMAR_RELEASE_CA_FILE; the README); without
# them the demo release's are built in, and with them the demo CA of this
# machine. The build starts afresh in $QUELLMAR_WIN_RELEASE_BUILD (default
# build-win-release) and writes into DIR (default that folder's out/):
#   quellmar-installer.exe            the program, to sign and publish
#   quellmar-installer.exe.sha256     its SHA-256, as sha256sum writes it
#   quellmar-installer.buildinfo      what went into it, to build it again
# and prints the SHA-256. SOURCE_DATE_EPOCH, when not set, is the time of
# the checkout's last commit.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELLMAR_WIN_RELEASE_BUILD:-$root/build-win-release}
jobs=${QUELLMAR_JOBS:-$(nproc)}
deps=${QUELLMAR_WIN_DEPS:-/var/cache/quellmar-win-deps}

die() { echo "build-windows-release: $*" >&2; exit 2; }

out=
for argument do
  shift
  case $argument in
    --out=?*) out=${argument#--out=} ;;
    -D?*=*) set -- "$@" "$argument" ;;
    *) die "unknown argument $argument (give --out=DIR and -DSETTING=VALUE)" ;;
  esac
done
out=${out:-$build/out}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    die "not a git checkout: set SOURCE_DATE_EPOCH (a release's build information gives it)"
fi
export SOURCE_DATE_EPOCH

QUELLMAR_WIN_DEPS="$deps" QUELLMAR_JOBS="$jobs" sh "$root/scripts/build-windows-deps.sh" >&2

# Afresh: no setting cached by an earlier configure reaches a release.
native="$build/native"
rm -rf "$native" "$build/windows"
cmake -S "$root" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELLMAR_TESTS=OFF \
  -DQUELLMAR_BUILD_SHELL=OFF -DQUELLMAR_BUILD_PAGE=OFF >/dev/null
cmake --build "$native" -j "$jobs" --target quellmar-embed-assets >/dev/null
cmake -S "$root" -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DQUELLMAR_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQUELLMAR_NO_EMULATOR=ON \
  -DQUELLMAR_WIN_DEPS="$deps" \
  -DQUELLMAR_NATIVE_EMBED_ASSETS="$native/tools/bin/quellmar-embed-assets" \
  -DQUELLMAR_BUILD_SHELL=ON -DQUELLMAR_BUILD_PAGE=ON "$@" >/dev/null
cmake --build "$build/windows" -j "$jobs" --target quellmar-installer >/dev/null

mkdir -p "$out"
program="$out/quellmar-installer.exe"
x86_64-w64-mingw32-strip -o "$program" "$build/windows/bin/quellmar-installer.exe"
(cd "$out" && sha256sum quellmar-installer.exe >quellmar-installer.exe.sha256)
hash=$(cut -d ' ' -f 1 "$out/quellmar-installer.exe.sha256")

setting_of() {
  sed -n "s/^\\($1\\):[^=]*=\\(.*\\)$/\\1=\\2/p" "$build/windows/CMakeCache.txt"
}
{
  echo "sha256: $hash"
  echo "commit: $(git -C "$root" rev-parse HEAD 2>/dev/null || echo "(not a git checkout)")"
  echo "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH"
  for setting in QUELLMAR_RELEASE_BASE_URL QUELLMAR_RELEASE_PUBLIC_KEY QUELLMAR_RELEASE_CA_FILE; do
    echo "setting: $(setting_of $setting)"
  done
  ca=$(setting_of QUELLMAR_RELEASE_CA_FILE | cut -d = -f 2-)
  [ -z "$ca" ] || echo "CA file sha256: $(sha256sum <"$ca" | cut -d ' ' -f 1)"
  echo "compiler: $(x86_64-w64-mingw32-g++-posix --version | head -n 1)"
  echo "linker: $(x86_64-w64-mingw32-ld --version | head -n 1)"
  # A stamp holds why its version was taken when it is not the newest.
  for stamp in "$deps"/stamps/*; do
    why=$(cat "$stamp")
    echo "library: $(basename "$stamp")${why:+ ($why)}"
  done
  echo "node: $(node --version)"
} >"$out/quellmar-installer.buildinfo"
echo "$hash  $program"
