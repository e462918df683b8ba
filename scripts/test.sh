#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (no display needed).
#   scripts/test.sh             build/ and its tests
#   scripts/test.sh --sanitize  the same tests built into build-asan/ under
#                               AddressSanitizer (leak checks on) and
#                               UndefinedBehaviorSanitizer; any report fails
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done
"$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen
if [ "$sanitize" -eq 0 ]; then
  "$root/scripts/build.sh"
  ctest --test-dir "$root/build" --output-on-failure -j2
  exit 0
fi

# Leaks of the system's libraries that no code of ours can free are listed,
# each with its reason, in scripts/lsan.supp. The options reach every process
# the tests start (qunfa-gateway, qunfa-cli, the workbook reader) and the
# info.db builder that runs during the build.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUNFA_SANITIZE=ON
cmake --build "$root/build-asan" -j2
ctest --test-dir "$root/build-asan" --output-on-failure -j2
