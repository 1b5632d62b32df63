#!/bin/sh
# quellmar-release: publishes one launcher release as a static release site.
#
#   quellmar-release.sh --setup FILE --version VERSION --base-url URL \
#                       --key SECRET_KEY --out DIR [--url URL] [--legacy]
#
# Writes DIR/launcher/latest.json (version, and the windows-x86_64 entry with
# url and signature) and copies the setup program to the place in DIR that
# its url names. The url defaults to
# URL/launcher/quellmar-setup-VERSION.exe; a url outside URL/ is refused, as
# the installer would refuse it. The signature is the Base64 of the whole
# minisign signature file, prehashed unless --legacy. The secret key must
# have no password (minisign -G -W); it is read by minisign only. Needs
# minisign and python3.
set -eu

die() { echo "quellmar-release: $*" >&2; exit 2; }

setup= version= base= key= out= url= legacy=
while [ $# -gt 0 ]; do
  case $1 in
    --setup) setup=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --base-url) base=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    --legacy) legacy=-l; shift ;;
    *) die "unknown argument $1" ;;
  esac
done
[ -n "$setup" ] && [ -n "$version" ] && [ -n "$base" ] && [ -n "$key" ] && [ -n "$out" ] ||
  die "usage: --setup FILE --version VERSION --base-url URL --key KEY --out DIR [--url URL] [--legacy]"
[ -f "$setup" ] || die "no setup program at $setup"
[ -f "$key" ] || die "no secret key at $key"
command -v minisign >/dev/null || die "minisign is not installed"
command -v python3 >/dev/null || die "python3 is not installed"

# The version is used in paths and file names: only characters that need no
# escaping there may pass.
case $version in
  ''|*[!A-Za-z0-9._+-]*) die "unusable version \"$version\"" ;;
esac
printf '%s' "$base" | grep -Eq '^https://[A-Za-z0-9.-]+(:[0-9]+)?$' ||
  die "the base address must be https:// with a server name, an optional port and no trailing slash"
[ -n "$url" ] || url="$base/launcher/quellmar-setup-$version.exe"
case $url in
  "$base"/*) ;;
  *) die "the url $url lies outside $base/" ;;
esac
path=${url#"$base"/}
path=${path%%[?#]*}
case /$path/ in
  */../*|*/./*|//) die "the url $url names no file in the site" ;;
esac
case $path in
  *[!A-Za-z0-9._/+-]*|*/) die "the url $url names no file in the site" ;;
esac
[ "$path" != launcher/latest.json ] || die "the url may not name the manifest"

mkdir -p "$out/launcher" "$out/$(dirname "$path")"
cp "$setup" "$out/$path.part"
mv -f "$out/$path.part" "$out/$path"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
minisign -S $legacy -s "$key" -m "$out/$path" -x "$work/setup.minisig" \
  -t "quellmar launcher $version" </dev/null >/dev/null ||
  die "minisign could not sign $setup"
signature=$(base64 -w0 "$work/setup.minisig")

# Written by a JSON writer: the url's query may hold quotes and backslashes.
python3 - "$version" "$url" "$signature" > "$work/latest.json" <<'PY' ||
import json
import sys

version, url, signature = sys.argv[1:]
manifest = {
    "version": version,
    "platforms": {"windows-x86_64": {"url": url, "signature": signature}},
}
json.dump(manifest, sys.stdout, indent=2)
print()
PY
  die "could not write the manifest"
mv -f "$work/latest.json" "$out/launcher/latest.json"
echo "published $version at $url"
