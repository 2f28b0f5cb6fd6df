#!/usr/bin/env bash
# Names the tests that a CTest run skipped, each with the reason it printed, from the run's
# JUnit file (ctest --output-junit). A skip is not a pass: it is counted and shown apart.
#
#   scripts/skip-report.sh JUNIT_FILE
#
# FWTOOL_FAIL_ON_SKIP=1 makes any skipped test fail the run (exit 1): on a machine that has
# everything the tests need (continuous integration), a skip means a test saw nothing.
set -euo pipefail
junit=${1:?usage: $0 JUNIT_FILE}
[[ -f $junit ]] || {
  echo "$0: no test results in $junit" >&2
  exit 1
}

# One line per skipped test, "NAME<TAB>REASON". The reason is what the test printed: the line
# after GoogleTest's "Skipped", or the text after "SKIPPED:" of a script that exits 77.
report=$(awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  /<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    skipped = 0; reason = ""; after_marker = 0
  }
  /<skipped/ { skipped = 1 }
  {
    line = unescape($0)
    if (after_marker && reason == "" && line !~ /^[[:space:]]*$/) { reason = line; after_marker = 0 }
    if (line ~ /: Skipped$/) after_marker = 1
    if (reason == "" && match(line, /SKIPPED: /)) reason = substr(line, RSTART + RLENGTH)
  }
  /<\/testcase>/ {
    if (skipped) {
      sub(/^[[:space:]]+/, "", reason)
      if (reason == "") reason = "(no reason printed)"
      print unescape(name) "\t" reason
    }
  }
' "$junit")

count=0
[[ -n $report ]] && count=$(wc -l <<<"$report")
echo "Skipped tests: $count"
if [[ $count -gt 0 ]]; then
  while IFS=$'\t' read -r name reason; do
    printf '  %s: %s\n' "$name" "$reason"
  done <<<"$report"
  if [[ ${FWTOOL_FAIL_ON_SKIP:-0} == 1 ]]; then
    echo "FAILED: $count tests skipped where every test must run (FWTOOL_FAIL_ON_SKIP=1)" >&2
    exit 1
  fi
fi
