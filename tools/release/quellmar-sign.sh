#!/bin/sh
# quellmar-sign: signs one Windows program (the installer, or any .exe) with
# Authenticode, so that SmartScreen and antivirus programs see who published
# it and that it is unchanged.
#
#   quellmar-sign.sh --program FILE --out FILE
#                    (--pkcs12 FILE | --certificate PEM --key PEM)
#                    [--timestamp URL]
#
# The digest is SHA-256. The publisher's code-signing certificate and key
# come either as one PKCS#12 file or as a PEM pair (the certificate file may
# hold the intermediate certificates after the publisher's own). A password
# of the key or of the PKCS#12 file is read from the environment variable
# QUELLMAR_SIGNING_PASSWORD and handed to osslsigncode through a pipe, never
# as an argument, where every user of the machine could read it. With
# --timestamp, an RFC 3161 time-stamping service countersigns the
# signature, which then stays valid after the certificate expires.
# The signed program is written whole under a temporary name beside --out
# and then moved into place; --out may be FILE itself. Needs osslsigncode.
set -eu

die() { echo "quellmar-sign: $*" >&2; exit 2; }

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../config/product.env"

program= out= pkcs12= certificate= key= timestamp=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || die "$1 needs a value"
  case $1 in
    --program) program=$2 ;;
    --out) out=$2 ;;
    --pkcs12) pkcs12=$2 ;;
    --certificate) certificate=$2 ;;
    --key) key=$2 ;;
    --timestamp) timestamp=$2 ;;
    *) die "unknown argument $1" ;;
  esac
  shift 2
done
usage="--program FILE --out FILE (--pkcs12 FILE | --certificate PEM --key PEM) [--timestamp URL]"
[ -n "$program" ] && [ -n "$out" ] || die "usage: $usage"
if [ -n "$pkcs12" ]; then
  [ -z "$certificate" ] && [ -z "$key" ] || die "give --pkcs12 or --certificate and --key, not both"
  [ -f "$pkcs12" ] || die "no PKCS#12 file at $pkcs12"
else
  [ -n "$certificate" ] && [ -n "$key" ] || die "usage: $usage"
  [ -f "$certificate" ] || die "no certificate at $certificate"
  [ -f "$key" ] || die "no key at $key"
fi
[ -f "$program" ] || die "no program at $program"
case $timestamp in
  ''|http://*|https://*) ;;
  *) die "the time-stamping address must start with http:// or https://" ;;
esac
command -v osslsigncode >/dev/null || die "osslsigncode is not installed"

# Built as a list of arguments, so that paths with spaces pass unsplit.
set -- sign -h sha256 -n "$QUELLMAR_PRODUCT_NAME"
if [ -n "$pkcs12" ]; then
  set -- "$@" -pkcs12 "$pkcs12"
else
  set -- "$@" -certs "$certificate" -key "$key"
fi
[ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"

partial="$out.part"
log=$(mktemp)
trap 'rm -f "$partial" "$log"' EXIT
rm -f "$partial"
if [ -n "${QUELLMAR_SIGNING_PASSWORD+set}" ]; then
  # printf is built into the shell: the password appears in no process's
  # arguments. /dev/stdin rather than "-", which osslsigncode before 2.6
  # (Debian 12's) takes for a file name.
  printf '%s' "$QUELLMAR_SIGNING_PASSWORD" |
    osslsigncode "$@" -readpass /dev/stdin -in "$program" -out "$partial" >"$log" 2>&1 || signed=no
else
  osslsigncode "$@" -in "$program" -out "$partial" </dev/null >"$log" 2>&1 || signed=no
fi
if [ "${signed:-yes}" = no ]; then
  cat "$log" >&2
  die "osslsigncode could not sign $program"
fi
mv -f "$partial" "$out"
echo "signed $out"
