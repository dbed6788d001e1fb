#!/bin/sh
# The guide for database integrators is installed beside the help file, and
# a build tree has it beside its program: usage: integrators_guide.sh CMAKE BUILD_DIR PROGRAM_DIR SOURCE_GUIDE
set -u
cmake=$1 build=$2 program_dir=$3 guide=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }
status=0
for copy in "$prefix/share/lumeno/INTEGR.TXT" "$program_dir/INTEGR.TXT"; do
  if ! cmp -s "$guide" "$copy"; then
    echo "not the guide of the source tree: $copy"
    status=1
  fi
done
[ -f "$prefix/share/lumeno/lumeno.html" ] || { echo "no help file beside the guide"; status=1; }
exit $status
