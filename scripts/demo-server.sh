#!/bin/sh
# The demo release server: nginx serving a release site over HTTPS on
# loopback with the demo certificate (made once by demo-tls.sh).
#
#   demo-server.sh start SITE RUNDIR [PORT]   serve SITE on 127.0.0.1:PORT
#                                             (default: the demo port)
#   demo-server.sh stop RUNDIR                stop the server started in RUNDIR
#
# Everything nginx writes (pid, logs, temporary files) stays in RUNDIR.
# Started as root, nginx serves files as user nobody: SITE and its parent
# folders must be readable by everyone.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

case ${1:-} in
  start)
    [ $# -ge 3 ] || { echo "usage: demo-server.sh start SITE RUNDIR [PORT]" >&2; exit 2; }
    site=$(cd "$2" && pwd)
    mkdir -p "$3"
    run=$(cd "$3" && pwd)
    . "$root/config/product.env"
    port=${4:-$QUELLMAR_DEMO_PORT}
    tls=$(sh "$root/scripts/demo-tls.sh")
    cat > "$run/nginx.conf" <<CONF
worker_processes 1;
pid $run/nginx.pid;
error_log $run/error.log;
events { worker_connections 64; }
http {
  types { application/json json; application/octet-stream exe; }
  default_type application/octet-stream;
  access_log $run/access.log;
  client_body_temp_path $run/body;
  proxy_temp_path $run/proxy;
  fastcgi_temp_path $run/fastcgi;
  uwsgi_temp_path $run/uwsgi;
  scgi_temp_path $run/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $tls/server.pem;
    ssl_certificate_key $tls/server.key;
    root $site;
    location / { try_files \$uri =404; }
  }
}
CONF
    nginx -c "$run/nginx.conf" -p "$run" -e "$run/error.log"
    # nginx daemonises once it listens; the pid file tells that it did.
    i=0
    while [ ! -s "$run/nginx.pid" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$run/nginx.pid" ] || { echo "demo-server: nginx did not start" >&2; exit 1; }
    echo "demo release server on https://localhost:$port (site $site)"
    ;;
  stop)
    [ $# -eq 2 ] || { echo "usage: demo-server.sh stop RUNDIR" >&2; exit 2; }
    if [ -s "$2/nginx.pid" ]; then
      pid=$(cat "$2/nginx.pid")
      nginx -c "$2/nginx.conf" -p "$2" -e "$2/error.log" -s stop 2>/dev/null || true
      # `-s stop` only signals: wait until the port is free for the next start.
      i=0
      while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    fi
    ;;
  *)
    echo "usage: demo-server.sh start SITE RUNDIR [PORT] | stop RUNDIR" >&2
    exit 2
    ;;
esac
