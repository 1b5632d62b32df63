#!/bin/sh
# The main command: builds the installer and opens it against a local demo
# release server.
#   1. set-up (scripts/setup.sh) and a build in build-app/ (no tests)
#   2. the demo release published into demo/site/ (the demo launcher of
#      config/product.env, signed with the demo key)
#   3. nginx serving it on https://localhost at the demo port, stopped when
#      the installer ends
#   4. the installer, with the stand-in `reg` and `powershell` first on PATH
#      and LOCALAPPDATA / APPDATA set to the XDG data and config folders when
#      unset; under Xvfb when there is no display
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/setup.sh

build=$root/build-app
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELLMAR_TESTS=OFF
# Only what a run needs: the installer (with the page), the demo release and
# the stand-ins for Windows' reg and powershell.
cmake --build "$build" -j "$(nproc)" --target quellmar-installer quellmar_demo_setup \
  quellmar-standin-reg quellmar-standin-powershell

. ./config/product.env
./tools/release/quellmar-release.sh --setup "$build/demo/quellmar-setup.exe" \
  --version "$QUELLMAR_DEMO_VERSION" --base-url "https://localhost:$QUELLMAR_DEMO_PORT" \
  --key demo/release-key/demo.key --out demo/site

server=$build/demo-server
./scripts/demo-server.sh start demo/site "$server" "$QUELLMAR_DEMO_PORT"
# Stopped once, on the way out: Ctrl-C or a TERM ends the script (the
# installer in the foreground gets the Ctrl-C too) and the exit stops it.
trap './scripts/demo-server.sh stop "$server"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

PATH=$build/bin/standins:$PATH
export PATH
: "${LOCALAPPDATA:=${XDG_DATA_HOME:-$HOME/.local/share}}"
: "${APPDATA:=${XDG_CONFIG_HOME:-$HOME/.config}}"
export LOCALAPPDATA APPDATA
mkdir -p "$LOCALAPPDATA" "$APPDATA"

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY is empty): the installer runs under Xvfb, where it cannot be seen"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/quellmar-installer" || status=$?
else
  "$build/bin/quellmar-installer" || status=$?
fi
echo "run: the installer ended with status $status"
exit "$status"
