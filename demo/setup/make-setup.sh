#!/bin/sh
# Makes the demo setup program: a self-contained shell script carrying the
# demo launcher, which installs it the way the Windows setup program does.
# Usage: make-setup.sh LAUNCHER VERSION OUT
#
# The setup program honours /S (silent: it never asks anything anyway),
# /NS (no shortcuts: it makes none anyway) and /D=FOLDER (the last
# argument), copies the launcher to FOLDER/quellmar-launcher.exe and records
# DisplayVersion and InstallLocation with `reg add` (the stand-in reg on
# PATH), then exits 0.
set -eu
[ $# -eq 3 ] || { echo "usage: make-setup.sh LAUNCHER VERSION OUT" >&2; exit 2; }
launcher=$1 version=$2 out=$3
. "$(dirname "$0")/../../config/product.env"
# The version becomes shell text inside the setup program: only plain
# version characters may pass.
case $version in
  ''|*[!A-Za-z0-9._+-]*) echo "make-setup: unusable version \"$version\"" >&2; exit 2 ;;
esac
[ -f "$launcher" ] || { echo "make-setup: no launcher at $launcher" >&2; exit 2; }

tmp="$out.tmp.$$"
{
  cat <<SETUP
#!/bin/sh
# Quellmar demo setup program, version $version (Linux stand-in).
set -eu
version='$version'
folder=
for argument in "\$@"; do
  case \$argument in
    /S|/NS) ;;
    /D=*) folder=\${argument#/D=} ;;
    *) echo "setup: unknown argument \$argument" >&2; exit 2 ;;
  esac
done
[ -n "\$folder" ] || { echo "usage: setup /S /NS /D=FOLDER" >&2; exit 2; }
mkdir -p -- "\$folder"
start=\$(awk '/^__QUELLMAR_LAUNCHER__\$/ { print NR + 1; exit }' "\$0")
tail -n +"\$start" "\$0" | base64 -d > "\$folder/quellmar-launcher.exe.part"
chmod 755 "\$folder/quellmar-launcher.exe.part"
mv -f "\$folder/quellmar-launcher.exe.part" "\$folder/quellmar-launcher.exe"
key='$QUELLMAR_UNINSTALL_KEY'
reg add "\$key" /v DisplayVersion /t REG_SZ /d "\$version" /f >/dev/null
reg add "\$key" /v InstallLocation /t REG_SZ /d "\$folder" /f >/dev/null
exit 0
__QUELLMAR_LAUNCHER__
SETUP
  base64 "$launcher"
} > "$tmp"
chmod 755 "$tmp"
mv -f "$tmp" "$out"
