#!/usr/bin/env bash
# Configures and builds qunfa into build/ (binaries and a fresh info.db in build/bin).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j"$(nproc)"
