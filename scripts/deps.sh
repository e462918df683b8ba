#!/usr/bin/env bash
# Installs the Debian 12 packages that qunfa needs to build, test and run.
set -euo pipefail
packages=(build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev libgl-dev
          libsqlcipher-dev libfreexl-dev libzip-dev libssl-dev ca-certificates fonts-wqy-zenhei
          e2fsprogs mount qt6-translations-l10n kannel kannel-extras librsvg2-bin help2man desktop-file-utils dpkg-dev
          file lintian libnet-smpp-perl postgresql-15 libpq-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
