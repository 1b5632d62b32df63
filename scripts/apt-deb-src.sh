#!/bin/sh
# Gives an apt configuration folder (default /etc/apt) a deb-src entry beside
# each of its deb entries, unless it has a deb-src entry already, so that
# `apt-get source` fetches from wherever this machine gets its packages.
#
#   apt-deb-src.sh [APT_FOLDER]
#
# One-line entries (sources.list, sources.list.d/*.list) are copied to
# sources.list.d/quellmar-src.list, deb822 stanzas (sources.list.d/*.sources)
# to sources.list.d/quellmar-src.sources, each with its type changed and its
# options (signed-by and the rest, "Enabled: no" too) kept. Prints the files
# it wrote, one a line; prints nothing when it changed nothing.
set -eu

etc=${1:-/etc/apt}
parts=$etc/sources.list.d

# The existing files of each format; a glob that matches nothing stays
# unexpanded, hence the test.
set --
for f in "$etc/sources.list" "$parts"/*.list; do [ -f "$f" ] && set -- "$@" "$f"; done
one_line_count=$#
for f in "$parts"/*.sources; do [ -f "$f" ] && set -- "$@" "$f"; done

has_deb_src() {
  for f in "$@"; do
    case $f in
      *.sources) grep -Eqi '^types:.*(^|[[:space:]])deb-src([[:space:]]|$)' "$f" && return 0 ;;
      *) grep -Eq '^[[:space:]]*deb-src[[:space:]]' "$f" && return 0 ;;
    esac
  done
  return 1
}
[ $# -gt 0 ] || exit 0
if has_deb_src "$@"; then exit 0; fi

one_line=""
stanzas=""
i=0
for f in "$@"; do
  i=$((i + 1))
  if [ $i -le $one_line_count ]; then
    one_line="$one_line$(awk '/^[[:space:]]*deb[[:space:]]/ { sub(/deb/, "deb-src"); print }' "$f")
"
  else
    # Paragraph mode: one record per stanza, one field per line; comment
    # lines go, and a stanza whose types include deb is copied as deb-src.
    stanzas="$stanzas$(awk 'BEGIN { RS = ""; FS = "\n" }
      {
        out = ""; is_deb = 0
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (tolower(line) ~ /^types:/) {
            if (line ~ /[:[:space:]]deb([[:space:]]|$)/) is_deb = 1
            line = "Types: deb-src"
          }
          out = out line "\n"
        }
        if (is_deb) printf "%s\n", out
      }' "$f")
"
  fi
done

write() {
  # Blank lines only: nothing to write.
  if [ -n "$(printf '%s' "$2" | tr -d '[:space:]')" ]; then
    printf '%s' "$2" | sed '/./,$!d' > "$1.part"
    mv -f "$1.part" "$1"
    echo "$1"
  fi
}
write "$parts/quellmar-src.list" "$one_line"
write "$parts/quellmar-src.sources" "$stanzas"
