#!/usr/bin/env bash
# bench/vector_pdf.sh [BUILD_DIR] [lumeno-bench options]
#
# A drawn (vector) PDF page against `mutool draw`: fitted to 1000x1400 and
# at 300 dpi, time and peak memory, in one run of BUILD_DIR/bench/lumeno-bench
# (default BUILD_DIR: build). mutool is only measured against: it is
# installed here (mupdf-tools) when missing, not by scripts/setup.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  BUILD="$(cd "$1" && pwd)"
  shift
fi
BENCH="$BUILD/bench/lumeno-bench"
if [ ! -x "$BENCH" ]; then
  echo "vector_pdf: $BENCH is missing; build it: cmake --build $BUILD --target lumeno-bench" >&2
  exit 2
fi
as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
if ! command -v mutool >/dev/null; then
  echo "vector_pdf: installing mupdf-tools to measure against"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mupdf-tools >/dev/null
fi
cd "$(dirname "$BENCH")"
exec "$BENCH" "$@" vector_fit vector_300 vector_fit_drawn vector_fit_scaled mutool_vector_fit mutool_vector_300 \
  vector_rss
