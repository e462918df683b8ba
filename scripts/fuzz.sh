#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang into build-fuzz/ and runs
# each for SECONDS (default 60), one after the other, on one core.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     TARGET: csv, xls, ... (default: all)
# Every target starts from its seed corpus (fuzz/corpus/<name>) and keeps
# what it learns in build-fuzz/corpus/<name>. Failing inputs land in
# build-fuzz/findings/<name>/; fuzzing goes on after one, and the summary
# counts them. Copy a failing input to fuzz/regressions/<name>/ once it is
# fixed, so that the normal tests replay it; a workbook that breaks FreeXL
# itself goes to fuzz/regressions/freexl/, which the import tests replay
# through the reader process.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
all=(csv comma_text config http_request xls xlsx)
[ -d "$root/fuzz/corpus/gateway_service" ] && all+=(gateway_service)
[ -d "$root/fuzz/corpus/client_answer" ] && all+=(client_answer)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

"$root/scripts/deps.sh"
# clang and its runtime (libFuzzer, the sanitizers) are needed here only.
missing=()
for p in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUNFA_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
summary="$build/fuzz-summary.txt"
: > "$summary"
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/fuzz-$t.log"
  echo "== fuzz_$t for ${seconds}s (log: $log)"
  # FreeXL leaks on damaged workbooks; the reader process ends right after,
  # so those leaks are not findings.
  leaks=1
  [ "$t" = xls ] && leaks=0
  # -fork=1 runs the target in a child that is restarted after a failure,
  # so one finding does not end the run.
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=$leaks" "$build/bin/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$t" >"$log" 2>&1 || true
  execs=$(grep -o 'exec/s: [0-9]*\|^#[0-9]*' "$log" | grep '^#' | tail -1 | tr -d '#')
  crashes=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  line="fuzz_$t seconds=$seconds executions=${execs:-0} findings=$crashes corpus=$(find "$corpus" -type f | wc -l)"
  echo "$line" | tee -a "$summary"
done
echo "summary: $summary"
