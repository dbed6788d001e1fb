#!/usr/bin/env bash
# bench/first_paint.sh [BUILD_DIR] [lumeno-first-paint options]
#
# Start to the first page on the screen: Lumeno on a TIFF and on the same
# page as a PDF scan, feh on the TIFF, mupdf on the PDF. Starts a private X
# server (white root, 1280x1024, 24 bits), openbox and a session bus, then
# runs BUILD_DIR/bench/lumeno-first-paint (default BUILD_DIR: build), which
# prints medians and name=value lines. feh and mupdf are only measured
# against: they are installed here when missing, not by scripts/setup.
# LUMENO_BENCH_CPUS=LIST runs everything under `taskset -c LIST`.
set -euo pipefail

. "$(dirname "$0")/lib.sh"
bench_program first_paint lumeno-first-paint "$@"
shift "$BENCH_SHIFT"
PROBE="$BENCH_PROGRAM"
for tool in Xvfb openbox xprop dbus-run-session; do
  command -v "$tool" >/dev/null || {
    echo "first_paint: $tool is missing (scripts/setup installs it)" >&2
    exit 2
  }
done
bench_peers first_paint feh=feh mupdf=mupdf

display=""
for n in $(seq 150 199); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=":$n"
    break
  fi
done
[ -n "$display" ] || {
  echo "first_paint: no free X display number" >&2
  exit 1
}
pids=()
runtime=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$runtime" ] || rm -rf "$runtime"
}
trap cleanup EXIT
Xvfb "$display" -screen 0 1280x1024x24 -wr -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY="$display"
unset WAYLAND_DISPLAY
# The peers need no bus; the viewer's link needs one of its own here, so a
# viewer running on the user's desktop is not asked to show the page.
runtime="$(mktemp -d)"
pids_file="$runtime/pids"
run=(dbus-run-session -- bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  echo $! >"$0"
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  "$@"
  status=$?
  kill "$(cat "$0")" 2>/dev/null
  exit $status' "$pids_file" "$PROBE" "$@")
if [ -n "${LUMENO_BENCH_CPUS:-}" ]; then
  run=(taskset -c "$LUMENO_BENCH_CPUS" "${run[@]}")
fi
status=0
# An unprivileged bus daemon says it cannot raise its file limit: not ours to report.
XDG_RUNTIME_DIR="$runtime" "${run[@]}" 2> >(grep -v "Failed to set fd limit" >&2) || status=$?
exit $status
