#!/usr/bin/env bash
# Builds the Debian package of qunfa: build-package/qunfa_<version>_<arch>.deb,
# in a build folder of its own without the tests and benchmarks, and checks
# it with lintian (errors and warnings fail; see README "Install").
#
#   QUNFA_PACKAGE_CONTACT="Name <address>" scripts/package.sh
#
# names the package's maintainer (default: a placeholder lintian accepts).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-package"
"$root/scripts/deps.sh"
config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF)
if [ -n "${QUNFA_PACKAGE_CONTACT:-}" ]; then
  config+=("-DQUNFA_PACKAGE_CONTACT=$QUNFA_PACKAGE_CONTACT")
fi
cmake -S "$root" -B "$out" "${config[@]}"
cmake --build "$out" -j"$(nproc)"
rm -f "$out"/qunfa_*.deb
(cd "$out" && cpack -G DEB)
deb="$(ls -1 "$out"/qunfa_*.deb)"
if command -v lintian > /dev/null; then
  # Info tags are reported, not fatal.
  lintian --info --display-info --fail-on error,warning "$deb"
else
  echo "lintian is not installed: the package was not checked" >&2
fi
echo "$deb"
