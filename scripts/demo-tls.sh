#!/bin/sh
# Makes the demo release server's CA and its certificate for localhost, once
# per machine, and prints the folder that holds them. Every build folder and
# the demo server share them: the CA is compiled into the program that the
# server must satisfy. The folder is a cache outside the source tree:
#   ${QUELLMAR_DEMO_TLS:-${XDG_CACHE_HOME:-$HOME/.cache}/quellmar/demo-tls}
# Usage: demo-tls.sh
set -eu
dir=${QUELLMAR_DEMO_TLS:-${XDG_CACHE_HOME:-$HOME/.cache}/quellmar/demo-tls}
if [ -f "$dir/ca.pem" ] && [ -f "$dir/server.pem" ]; then
  echo "$dir"
  exit 0
fi
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Quellmar demo CA" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
echo "$dir"
