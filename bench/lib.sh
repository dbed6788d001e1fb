# Sourced by the bench scripts: the build they run and the peers they
# measure against.

BENCH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# bench_program NAME PROGRAM [SCRIPT ARGUMENTS...]
# The build is the first argument when it is not an option (the caller then
# shifts BENCH_SHIFT=1 arguments), else $BENCH_ROOT/build. Sets BUILD and
# BENCH_PROGRAM=$BUILD/bench/PROGRAM; ends the script when it is not built.
bench_program() {
  local name="$1" program="$2"
  shift 2
  BUILD="$BENCH_ROOT/build"
  BENCH_SHIFT=0
  if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    BUILD="$(cd "$1" && pwd)"
    BENCH_SHIFT=1
  fi
  BENCH_PROGRAM="$BUILD/bench/$program"
  if [ ! -x "$BENCH_PROGRAM" ]; then
    echo "$name: $BENCH_PROGRAM is missing; build it: cmake --build $BUILD --target $program" >&2
    exit 2
  fi
}

# bench_peers NAME COMMAND=PACKAGE...
# Installs the packages whose commands are missing. Peers are only measured
# against, so scripts/setup does not install them.
bench_peers() {
  local name="$1" peer missing=()
  shift
  for peer in "$@"; do
    command -v "${peer%%=*}" >/dev/null || missing+=("${peer#*=}")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$name: installing ${missing[*]} to measure against"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
