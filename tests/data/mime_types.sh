#!/bin/sh
# mime_types.sh LUMENO-MIME.XML SAMPLES: compiles the MIME database with the
# system's types and ours, and checks that DCX and PCX samples are known both
# by name and by content alone (a file without its extension).
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/mime/packages" "$tmp/files"
cp /usr/share/mime/packages/freedesktop.org.xml "$tmp/mime/packages/"
cp "$1" "$tmp/mime/packages/lumeno.xml"
update-mime-database "$tmp/mime"
fail=0
check() { # FILE TYPE
  got=$(XDG_DATA_DIRS="$tmp" XDG_DATA_HOME="$tmp/none" gio info -a standard::content-type "$1" \
        | sed -n 's/^ *standard::content-type: //p')
  if [ "$got" != "$2" ]; then echo "$1: $got, expected $2"; fail=1; fi
}
for s in document.dcx page-1bit.pcx; do
  cp "$2/$s" "$tmp/files/$s"
  cp "$2/$s" "$tmp/files/no-extension-$s"
  mv "$tmp/files/no-extension-$s" "$tmp/files/${s%.*}"
done
check "$tmp/files/document.dcx" image/x-dcx
check "$tmp/files/document" image/x-dcx
check "$tmp/files/page-1bit.pcx" image/vnd.zbrush.pcx
check "$tmp/files/page-1bit" image/vnd.zbrush.pcx
exit $fail
