#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build, run and test the
# installer. Idempotent: when everything is present it changes nothing and
# does not touch the network.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)

packages="
  build-essential cmake ninja-build pkg-config git ca-certificates curl openssl python3
  clang-format clang-tidy-19
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb xauth x11-utils xdotool
  minisign osslsigncode nginx-light libssl-dev zlib1g-dev
  libpng-dev libwebp-dev webp
  chromium
  mingw-w64 wine64 wine
  dpkg-dev autoconf automake libtool
  clang-16 libclang-rt-16-dev llvm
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

# The WebView2 SDK headers for the Windows window: the NuGet package pinned in
# config/windows/webview2_sdk.env, restored by the .NET SDK's NuGet client
# through a throw-away project outside the tree, checked against the pinned
# SHA-512 and kept in $QUELLMAR_WEBVIEW2_SDK (default
# /var/cache/quellmar-webview2-sdk) as <version>/include.
. "$here/config/windows/webview2_sdk.env"
sdk_cache=${QUELLMAR_WEBVIEW2_SDK:-/var/cache/quellmar-webview2-sdk}
sdk_dir="$sdk_cache/$WEBVIEW2_SDK_VERSION"
if [ ! -f "$sdk_dir/include/WebView2.h" ]; then
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "setup: no dotnet on this machine: the WebView2 SDK (and so the Windows window) is missing" >&2
  else
    work=$(mktemp -d)
    cat > "$work/sdk.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net\$(BundledNETCoreAppTargetFrameworkVersion)</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$WEBVIEW2_SDK_VERSION]" />
  </ItemGroup>
</Project>
PROJ
    echo "setup: fetching the WebView2 SDK $WEBVIEW2_SDK_VERSION"
    DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
      dotnet restore "$work/sdk.csproj" --packages "$work/packages" >"$work/restore.log" 2>&1 || {
      cat "$work/restore.log" >&2
      rm -rf "$work"
      exit 1
    }
    package="$work/packages/microsoft.web.webview2/$WEBVIEW2_SDK_VERSION"
    nupkg="$package/microsoft.web.webview2.$WEBVIEW2_SDK_VERSION.nupkg"
    actual=$(sha512sum "$nupkg" | cut -d ' ' -f 1)
    if [ "$actual" != "$WEBVIEW2_SDK_SHA512" ]; then
      echo "setup: the WebView2 SDK package has SHA-512 $actual, not the pinned one" >&2
      rm -rf "$work"
      exit 1
    fi
    mkdir -p "$sdk_cache"
    rm -rf "$sdk_dir.part"
    mkdir -p "$sdk_dir.part/include"
    cp "$package/build/native/include/WebView2.h" \
       "$package/build/native/include/WebView2EnvironmentOptions.h" "$sdk_dir.part/include/"
    cp "$package/LICENSE.txt" "$sdk_dir.part/"
    mv "$sdk_dir.part" "$sdk_dir"
    rm -rf "$work"
  fi
fi

# The page's packages, exactly as the lock file records them.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$here/ui/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund)
  fi
fi
