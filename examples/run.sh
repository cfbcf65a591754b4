#!/usr/bin/env bash
# Runs every PHP example (examples/*.php) against the fake CLI server of a
# build, with that build's extension loaded (nothing is installed):
#
#   bash examples/run.sh BUILD_DIR
#
# Each example is called as: php example.php HOST PORT USER PASSWORD
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:?usage: examples/run.sh BUILD_DIR}" && pwd)
module=$build/tavrix_Linux_php72_64bit_no_threads.so
fake=$build/fakecli_server
for f in "$module" "$fake"; do
  [ -f "$f" ] || { echo "examples: $f is missing; build first (cmake --build $build)" >&2; exit 1; }
done

tmp=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

"$fake" --model --user admin --password secret --version "7.4.1 build 1234" \
        --domain example.com --domain example.org=/var/quorel/example.org >"$tmp/port" 2>"$tmp/server.log" &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$tmp/port")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$port" ] || { echo "examples: the fake CLI server did not start" >&2; cat "$tmp/server.log" >&2; exit 1; }
echo "fake CLI server on 127.0.0.1:$port"

status=0
for example in examples/*.php; do
  echo "=== $example"
  php -n -d "extension=$module" "$example" 127.0.0.1 "$port" admin secret || status=1
done
exit $status
