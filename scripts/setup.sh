#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build, run and test the
# installer. Idempotent: when everything is present it changes nothing and
# does not touch the network.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)

packages="
  build-essential cmake ninja-build pkg-config git ca-certificates curl openssl python3
  clang-format
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb xauth x11-utils xdotool
  minisign osslsigncode nginx-light libssl-dev zlib1g-dev
  libpng-dev libwebp-dev webp
  chromium
  mingw-w64 wine64 wine
  dpkg-dev autoconf automake libtool
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done

# Debian source packages feed the Windows builds of the libraries; they come
# from the archives this machine already installs from.
need_update=$(sh "$here/scripts/apt-deb-src.sh" /etc/apt)
if [ -n "$need_update" ]; then
  echo "setup: source entries added:" $need_update
fi

if [ -n "$missing" ] || [ -n "$need_update" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
fi
if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  apt-get install -y -q --no-install-recommends $missing
fi

if ! command -v npm >/dev/null 2>&1; then
  apt-get install -y -q nodejs npm
fi

# The page's packages, exactly as the lock file records them.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$here/ui/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund)
  fi
fi
