#!/usr/bin/env bash
# The binding's error globals in an extension module, by its file name: a
# thread-safe module (..._threads.so) exports the per-thread identifier
# tavrix_globals_id, asks the engine's thread-safe resource manager for it
# (ts_allocate_id) and has no process-wide record; the others export the
# one record tavrix_globals and no identifier.
set -euo pipefail
module=$1
[ -s "$module" ] || { echo "no module at $module"; exit 1; }
defined=$(nm -D --defined-only "$module" | awk '{print $NF}')
undefined=$(nm -D --undefined-only "$module" | awk '{print $NF}')
case $(basename "$module" .so) in
  *_no_threads) want=tavrix_globals other=tavrix_globals_id ;;
  *_threads) want=tavrix_globals_id other=tavrix_globals ;;
  *) echo "$module: the name says neither _threads nor _no_threads"; exit 1 ;;
esac
grep -qx "$want" <<<"$defined" || { echo "$module: $want is not exported"; exit 1; }
! grep -qx "$other" <<<"$defined" || { echo "$module: exports $other"; exit 1; }
if [ "$want" = tavrix_globals_id ]; then
  grep -qx ts_allocate_id <<<"$undefined" || { echo "$module: no per-thread globals (ts_allocate_id)"; exit 1; }
elif grep -qx ts_allocate_id <<<"$undefined"; then
  echo "$module: asks for per-thread globals"; exit 1
fi
