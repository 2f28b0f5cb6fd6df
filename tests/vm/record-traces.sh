#!/usr/bin/env bash
# Records the real-kernel traces of tests/traces/ (vm-*.jsonl) again: runs the recorded-traces
# scenario in the test virtual machine and copies the traces it returned into tests/traces/.
# The replay tests pick them up at the next configure.
#
#   tests/vm/record-traces.sh
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${KORVANT_VM_BUILD:-$ROOT/build/vm}
"$ROOT/tests/vm/run.sh" --only recorded-traces
shopt -s nullglob
traces=("$BUILD"/vm-run/returned/vm-*.jsonl)
[ ${#traces[@]} -gt 0 ] || { echo "record-traces: the guest returned no trace" >&2; exit 1; }
cp "${traces[@]}" "$ROOT/tests/traces/"
echo "record-traces: ${#traces[@]} traces copied into tests/traces/"
