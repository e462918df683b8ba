#!/usr/bin/env bash
# Builds the Debian package of qunfa: build/qunfa_<version>_<arch>.deb.
# Tests are not part of the package; the build folder keeps its own setting.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
cd "$root/build"
cpack -G DEB
ls -1 "$root"/build/qunfa_*.deb
