#!/usr/bin/env bash
# bench/vector_pdf.sh [BUILD_DIR] [lumeno-bench options]
#
# A drawn (vector) PDF page against `mutool draw`: fitted to 1000x1400 and
# at 300 dpi, time and peak memory, in one run of BUILD_DIR/bench/lumeno-bench
# (default BUILD_DIR: build). mutool is only measured against: it is
# installed here (mupdf-tools) when missing, not by scripts/setup.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
bench_program vector_pdf lumeno-bench "$@"
shift "$BENCH_SHIFT"
BENCH="$BENCH_PROGRAM"
bench_peers vector_pdf mutool=mupdf-tools
cd "$(dirname "$BENCH")"
exec "$BENCH" "$@" vector_fit vector_300 vector_fit_drawn vector_fit_scaled mutool_vector_fit mutool_vector_300 \
  vector_rss
