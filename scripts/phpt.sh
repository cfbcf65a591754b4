#!/usr/bin/env bash
# Runs the PHP scripts of tests/php (*.phpt) in the real PHP interpreter,
# through PHP's own run-tests.php, against the extension of each build:
#
#   bash scripts/phpt.sh [BUILD_DIR...]      (default: build/release build/asan)
#
# TVX_PHP_CONFIG names the php-config of another engine (its interpreter and
# run-tests.php are used) and TVX_PHP_MODULE the module file to load, e.g.
# the thread-safe engine of scripts/php-zts.sh with
# tavrix_Linux_php713_64bit_threads.so.
#
# Nothing is installed: every php process loads the module with
# `-n -d extension=<build>/tavrix_Linux_php72_64bit_no_threads.so`.  A
# sanitizer build (detected from the module's symbols) runs the interpreter
# with the sanitizer runtimes preloaded and USE_ZEND_ALLOC=0, so that the
# request memory of the binding goes through the sanitizer too.  Leak
# detection is off there (detect_leaks=0): the interpreter and the libraries
# it loads keep memory until exit that LeakSanitizer would report; leaks of
# the library itself are caught by the C++ tests under ASan.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

php_config=${TVX_PHP_CONFIG:-php-config}
if [ -n "${TVX_PHP_CONFIG:-}" ]; then
  php=$("$php_config" --php-binary 2>/dev/null || true)
  [ -x "$php" ] || { echo "phpt: FAILED: $php_config names no interpreter"; exit 1; }
  candidates=("$("$php_config" --prefix)/lib/php/build/run-tests.php")
else
  php=${TVX_PHP_BINARY:-$(command -v php || true)}
  candidates=("$(php-config --prefix 2>/dev/null)/lib/php/build/run-tests.php"
              "$(php-config --extension-dir 2>/dev/null)/build/run-tests.php" /usr/lib/php/*/build/run-tests.php)
fi
if [ -z "$php" ]; then
  echo "phpt: FAILED: no php interpreter (apt-get install php8.2-cli)"
  exit 1
fi
run_tests=""
for candidate in "${candidates[@]}"; do
  if [ -f "$candidate" ]; then run_tests=$candidate; break; fi
done
if [ -z "$run_tests" ]; then
  echo "phpt: FAILED: run-tests.php not found (apt-get install php8.2-dev)"
  exit 1
fi

builds=("$@")
if ((${#builds[@]} == 0)); then builds=(build/release build/asan); fi
module_name=${TVX_PHP_MODULE:-tavrix_Linux_php72_64bit_no_threads.so}
engine=""
if [ "$("$php" -n -r 'echo PHP_ZTS;' 2>/dev/null)" = 1 ]; then engine=", thread-safe"; fi
jobs=${TVX_JOBS:-$(nproc)}
failed=()

for dir in "${builds[@]}"; do
  dir=$(cd "$dir" 2>/dev/null && pwd) || { echo "phpt: FAILED: no build directory $dir"; failed+=("$dir"); continue; }
  module=$dir/$module_name
  fake=$dir/fakecli_server
  names=$dir/generated/php/php_functions.txt
  missing=0
  for f in "$module" "$fake" "$names"; do
    [ -f "$f" ] || { echo "phpt: FAILED: $f is missing (build the plain and sanitizer builds first)"; missing=1; }
  done
  if ((missing)); then failed+=("$dir"); continue; fi

  # The scripts run from a copy, so that run-tests.php's files (.out, .diff,
  # ...) stay in the build directory.
  work=$dir/phpt
  rm -rf "$work" && mkdir -p "$work"
  cp "$root"/tests/php/*.phpt "$root"/tests/php/*.inc "$work"/

  envs=(TVX_EXTENSION="$module" TVX_FAKECLI="$fake" TVX_PHP_FUNCTIONS="$names"
        TEST_PHP_EXECUTABLE="$php" NO_INTERACTION=1 REPORT_EXIT_STATUS=1)
  label="plain$engine"
  if nm -D "$module" 2>/dev/null | grep '__asan_init' >/dev/null; then
    label="asan+ubsan$engine"
    # The engine dlopen()s extensions with RTLD_DEEPBIND, which the sanitizer
    # runtime refuses: php_asan_preload.so (built with the sanitizer build)
    # drops the flag, and so has to come before the runtime.
    shim=$dir/php_asan_preload.so
    [ -f "$shim" ] || { echo "phpt: FAILED: $shim is missing"; failed+=("$dir"); continue; }
    # A GCC build's module names its runtimes (libasan, libubsan); a clang
    # build's leaves its one runtime to the process.
    if readelf -d "$module" 2>/dev/null | grep -q 'NEEDED.*libasan'; then
      preload="$shim $(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
    else
      preload="$shim $(clang -print-file-name=libclang_rt.asan-x86_64.so)"
    fi
    envs+=(LD_PRELOAD="$preload" USE_ZEND_ALLOC=0 ZEND_DONT_UNLOAD_MODULES=1
           ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:halt_on_error=1:exitcode=99
           UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  fi
  echo "--- phpt ($label): $module"
  log=$dir/phpt.log
  env "${envs[@]}" "$php" -n "$run_tests" -n -d "extension=$module" -q --no-color -j"$jobs" --show-diff \
      --set-timeout 60 "$work" >"$log" 2>&1
  rc=$?
  tr '\r' '\n' <"$log" | grep -E '^(TEST [0-9]+/[0-9]+ )?\[?.*(PASS|FAIL|SKIP|BORK|LEAK|WARN) ' | sed -E 's/^TEST [0-9]+\/[0-9]+ //' || true
  failures=$(sed -nE 's/^Tests failed *: *([0-9]+).*/\1/p' "$log")
  passes=$(sed -nE 's/^Tests passed *: *([0-9]+).*/\1/p' "$log")
  if ((rc != 0)) || [ -z "$passes" ] || [ "${passes:-0}" = 0 ] || [ "${failures:-1}" != 0 ] ||
     tr '\r' '\n' <"$log" | grep -qE '(FAIL|BORK|LEAK) '; then
    echo "phpt ($label): FAILED (rc=$rc); the run's output:"
    tr '\r' '\n' <"$log" | sed -n '/^=====/,$p' | tail -200
    failed+=("$dir")
  else
    echo "phpt ($label): ok, $passes scripts passed"
  fi
done

if ((${#failed[@]})); then
  echo "phpt: FAILED in ${failed[*]}"
  exit 1
fi
echo "phpt: all PHP scripts passed"
