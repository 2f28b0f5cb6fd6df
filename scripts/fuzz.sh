#!/bin/sh
# Builds the libFuzzer targets (preset "fuzz") and runs them on a fresh copy of their seed
# corpus (fuzz/corpus/<target>), each for SECONDS (60 by default). Exits non-zero when a
# target finds a fault; the input that shows it is left in build/fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]
#   FUZZ_JOBS=4 scripts/fuzz.sh fuzz_device_answers 600   # four processes (libFuzzer -fork)
#
# JOBS sets the parallel build jobs (6 by default). Extra libFuzzer flags: FUZZ_FLAGS.
set -eu
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-1}
targets="fuzz_device_answers fuzz_trace_replay fuzz_helper_requests"
case "$target" in
  all) ;;
  fuzz_device_answers|fuzz_trace_replay|fuzz_helper_requests) targets=$target ;;
  *) echo "fuzz.sh: unknown target '$target' (fuzz_device_answers, fuzz_trace_replay, fuzz_helper_requests or all)" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-6}"

status=0
for t in $targets; do
  corpus=build/fuzz/corpus/$t
  artifacts=build/fuzz/artifacts/$t/
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp fuzz/corpus/$t/* "$corpus"/
  parallel=
  if [ "$jobs" -gt 1 ]; then
    parallel=-fork=$jobs
  fi
  echo "== $t: $seconds s, $jobs process(es), corpus $corpus"
  # shellcheck disable=SC2086  # FUZZ_FLAGS and $parallel are lists of flags
  if ! build/fuzz/fuzz/$t $parallel -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts" -print_final_stats=1 ${FUZZ_FLAGS:-} "$corpus"; then
    echo "== $t: fault found, see $artifacts" >&2
    status=1
  fi
done
exit $status
