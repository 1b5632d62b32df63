#!/bin/sh
# Runs one Windows test program under Wine beside a loopback HTTPS release
# server (the native quellmar-test-release-server) that offers the Windows
# test setup program, signed with the demo release key:
#   with_release_server.sh SERVER SETUP_EXE SECRET_KEY VERSION -- COMMAND...
# The command gets QUELLMAR_TEST_RELEASE_URL (the base address) and
# QUELLMAR_TEST_RELEASE_CA (the PEM of the server's CA) in its environment,
# and QUELLMAR_TEST_OTHER_CA, the PEM of a CA that signed nothing.
set -eu
server=$1 setup=$2 key=$3 version=$4
shift 5

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/release/launcher"
cp "$setup" "$work/release/quellmar-setup.exe"
minisign -S -s "$key" -m "$work/release/quellmar-setup.exe" -x "$work/setup.minisig" \
  -t "quellmar-setup $version" >/dev/null

# Wine 8's crypt32 joins the two numbers of an ECDSA certificate signature
# without padding them to the curve's size, so a signature whose r or s has
# a leading zero byte (about one certificate in a hundred) fails its check.
# Windows pads them. The server makes fresh certificates at each start, so
# one whose signatures Wine would misjudge is replaced by a restart.
short_signature() {  # true when a signature number of PEM file $1 is short
  offset=$(openssl asn1parse -in "$1" | tail -n 1 | cut -d: -f1 | tr -d ' ')
  openssl asn1parse -in "$1" -strparse "$offset" |
    grep -Eq 'l= *([0-9]|[12][0-9]|3[01]) prim: INTEGER'
}

url=""
for _attempt in 1 2 3 4 5; do
  rm -f "$work/url"
  "$server" --until-killed "$work/release" "$work/ca.pem" >"$work/url" </dev/null &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/url" ] && break
    sleep 0.1
  done
  url=$(head -n 1 "$work/url")
  [ -n "$url" ] || { echo "with_release_server: the server did not start" >&2; exit 1; }
  echo | openssl s_client -connect "${url#https://}" 2>/dev/null |
    sed -n '/BEGIN CERTIFICATE/,/END CERTIFICATE/p' >"$work/server.pem"
  if ! short_signature "$work/server.pem" && ! short_signature "$work/ca.pem"; then
    break
  fi
  kill "$server_pid" && wait "$server_pid" 2>/dev/null || true
  server_pid=""
  url=""
done
[ -n "$url" ] || { echo "with_release_server: no certificate Wine can check" >&2; exit 1; }
# By name: curl 7.88's Schannel backend, judging the certificate against a
# CA of our own, matches only DNS names, not the IP address the server
# reports (its certificate names both).
url=$(echo "$url" | sed 's#^https://127\.0\.0\.1:#https://localhost:#')

signature=$(base64 -w0 "$work/setup.minisig")
printf '{"version":"%s","platforms":{"windows-x86_64":{"url":"%s/quellmar-setup.exe","signature":"%s"}}}' \
  "$version" "$url" "$signature" >"$work/release/launcher/latest.json"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj "/CN=Quellmar other test CA" -keyout "$work/other.key" -out "$work/other.pem" 2>/dev/null

QUELLMAR_TEST_RELEASE_URL=$url QUELLMAR_TEST_RELEASE_CA=$(cat "$work/ca.pem") \
  QUELLMAR_TEST_OTHER_CA=$(cat "$work/other.pem") "$@"
