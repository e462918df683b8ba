#!/usr/bin/env bash
# Installs what is missing, builds, starts a local demo gateway and then qunfa.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
bin="$root/build/bin"
demo="$root/build/demo"
port="${QUNFA_DEMO_PORT:-18080}"
mkdir -p "$demo"

# The demo gateway on loopback: account demo, cards DEMO0001..DEMO0003. Its
# delivery reports come a few seconds late and a few say failed, as a real
# carrier's do, so that 发送记录 has something to show.
"$bin/qunfa-gateway" --db "$demo/gateway.db" --setup "$root/tools/gateway/demo-setup.json" \
  --report-fail 3 --report-expire 1 --report-delay 5000 \
  --port "$port" > "$demo/gateway.out" 2> "$demo/gateway.err" &
gateway=$!
trap 'kill $gateway 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q '^listening' "$demo/gateway.out" 2>/dev/null && break
  kill -0 $gateway 2>/dev/null || { cat "$demo/gateway.err" >&2; exit 1; }
  sleep 0.1
done

# Point qunfa at it once; later starts keep what the operator set.
if [ ! -e "$demo/configured" ]; then
  umask 077
  printf 'demo-8888\n' > "$demo/account-password"
  "$bin/qunfa-cli" server 127.0.0.1 "$port"
  "$bin/qunfa-cli" account demo --password-file "$demo/account-password"
  rm -f "$demo/account-password"
  "$bin/qunfa-cli" balance || true
  touch "$demo/configured"
fi

"$bin/qunfa"
