#!/usr/bin/env bash
# Builds tavrix and runs every test: the plain build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the PHP scripts in the real interpreter,
# the thread-safe PHP 7 module in a thread-safe engine (built once and
# cached, scripts/php-zts.sh), the 32-bit PHP 5 module under qemu-i386, a
# short run of every fuzzer from its seeds, and the check that the seeds
# reach every rule of the scanners.  Prints which stage failed; a stage that
# cannot run fails the run.
#
# Three trees, each building only what its stages run: build/release (the
# plain build: the tests, the PHP modules, the benchmarks), build/asan
# (clang with the sanitizers: the tests, the PHP module, and the fuzzers
# with their dictionaries and rule harnesses, on the same library objects)
# and build/i386 (the 32-bit module and its tests).  None has debug
# information beyond the sanitizer reports' line tables, and the tests and
# the fake server compile one step less optimised than the library
# (TVX_LIBRARY_FLAGS): most of the compile time is theirs.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TVX_JOBS:-$(nproc)}
fuzz_seconds=${TVX_FUZZ_SECONDS:-10}
failed=()

# Compiler objects are kept outside the clone, keyed by content and not by
# the clone's path, so that a fresh clone on the same machine reuses them.
export TVX_CACHE=${TVX_CACHE:-/var/cache/tavrix}
mkdir -p "$TVX_CACHE/ccache" 2>/dev/null || TVX_CACHE=${HOME:-/tmp}/.cache/tavrix
export CCACHE_DIR=${CCACHE_DIR:-$TVX_CACHE/ccache}
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

# needs="stage|stage...": the stages this one needs; when one of them
# failed, this one is NOT RUN (and counts as failed).
stage() {
  local name=$1 need f; shift
  local -a wanted=()
  [ -n "${needs:-}" ] && IFS='|' read -ra wanted <<<"$needs"
  for need in "${wanted[@]}"; do
    for f in "${failed[@]}"; do
      if [ "$f" = "$need" ]; then
        echo "=== $name: NOT RUN ($need failed)"
        failed+=("$name")
        return
      fi
    done
  done
  echo "=== $name"
  local t0=$SECONDS
  if "$@"; then
    echo "=== $name: ok ($((SECONDS - t0)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - t0)) s)"
    failed+=("$name")
  fi
}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}

# The thread-safe PHP engine, built once per version into $TVX_CACHE.
zts_prefix=
zts_engine() { zts_prefix=$(bash scripts/php-zts.sh) && [ -x "$zts_prefix/bin/php-config" ]; }

# The optimised trees: the library at -O2, the tests at -O1.
optimised=(-DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" -DTVX_LIBRARY_FLAGS=-O2)

# The plain build makes the thread-safe PHP 7 module too, from the same
# library objects, when the thread-safe engine is there.
build_release() {
  mkdir -p build
  configure build/release -DCMAKE_BUILD_TYPE=Release "${optimised[@]}" \
      -DTVX_PHP_ZTS_CONFIG="${zts_prefix:+$zts_prefix/bin/php-config}" && cmake --build build/release -j "$jobs"
}
# Each ctest run leaves its summary in build/<dir>/ctest.log for the totals.
run_ctest() {
  local dir=$1
  set -o pipefail
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --no-tests=error --timeout 300) 2>&1 | tee "$dir/ctest.log"
}
test_release() { run_ctest build/release; }

# The sanitizer tree: clang's AddressSanitizer and UndefinedBehaviorSanitizer
# (LeakSanitizer with them), with line tables for the reports; the library
# at -O1, for the fuzzers' speed, the tests at -O0.  Its default targets
# are the tests and the PHP modules; the target `fuzzers` adds the fuzzers,
# their dictionaries and rule harnesses on the same library objects, which
# carry the fuzzers' coverage feedback.
sanitized=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
           -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only"
           -DTVX_LIBRARY_FLAGS=-O1 -DTVX_SANITIZE=ON -DTVX_FUZZ=ON -DTVX_BENCH=OFF)
build_asan() {
  mkdir -p build
  # A tree that an earlier version of this script configured with GCC is
  # made anew: CMake keeps a tree's compiler.
  if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' build/asan/CMakeCache.txt; then
    rm -rf build/asan
  fi
  configure build/asan "${sanitized[@]}" && cmake --build build/asan -j "$jobs"
}
test_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_ctest build/asan
}

build_fuzz() { cmake --build build/asan -j "$jobs" --target fuzzers; }
# Each fuzzer starts from its seeds (tests/fuzz/corpus/<fuzzer>, read
# only) and what earlier runs found (build/asan/corpus/<fuzzer>, where new
# inputs go), with the dictionary made from its scanner's literals.  One
# fuzzer runs per job at a time, each for its own time; the reports come
# in the fuzzers' order.
fuzz_one() { # fuzzer
  local f=$1 name
  name=$(basename "$f")
  mkdir -p "build/asan/corpus/$name"
  "$f" -max_total_time="$fuzz_seconds" -max_len=4096 -print_final_stats=1 -dict="$f.dict" \
       "build/asan/corpus/$name" "tests/fuzz/corpus/$name" >"$f.log" 2>&1
  echo $? >"$f.status"
}
run_fuzz() {
  local ok=0 f running=0
  local -a fuzzers=()
  for f in build/asan/fuzz_*; do
    [ -x "$f" ] && [ -f "$f" ] && fuzzers+=("$f")
  done
  ((${#fuzzers[@]})) || { echo "no fuzzers in build/asan"; return 1; }
  for f in "${fuzzers[@]}"; do
    rm -f "$f.status"
    if ((running >= jobs)); then wait -n; running=$((running - 1)); fi
    fuzz_one "$f" &
    running=$((running + 1))
  done
  wait
  for f in "${fuzzers[@]}"; do
    echo "--- $(basename "$f") for ${fuzz_seconds}s"
    if [ "$(cat "$f.status" 2>/dev/null)" != 0 ]; then tail -50 "$f.log"; ok=1; fi
    grep -E 'stat::number_of_executed_units' "$f.log" || true
  done
  return $ok
}
# Every rule of every scanner is reached by the seeds alone, as recorded.
rule_coverage() { python3 scripts/rule-report.py --build build/asan; }

php_tests() { bash scripts/phpt.sh 2>&1 | tee build/phpt.log; }
php_tests_zts() {
  TVX_PHP_CONFIG=$zts_prefix/bin/php-config TVX_PHP_MODULE=tavrix_Linux_php713_64bit_threads.so \
    bash scripts/phpt.sh build/release 2>&1 | tee build/phpt-zts.log
}

# The 32-bit thread-safe PHP 5 module: a build of its own with the i386
# tool chain; only the module and the tests that run it (label i386) are
# built, and they run under qemu-i386.
build_i386() {
  mkdir -p build
  configure build/i386 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
      "${optimised[@]}" -DTVX_BENCH=OFF &&
  cmake --build build/i386 -j "$jobs" --target tavrix_php5_i386 php5_i386_test php5_probe_ts_test &&
  readelf -h build/i386/tavrix_Linux_php56_32bit_threads.so | tee build/i386/readelf.txt &&
  grep -q 'Class: *ELF32' build/i386/readelf.txt && grep -q 'Machine: *Intel 80386' build/i386/readelf.txt
}
test_i386() {
  set -o pipefail
  (cd build/i386 && ctest -L i386 -j "$jobs" --output-on-failure --no-tests=error --timeout 600) 2>&1 |
    tee build/i386/ctest.log
}

bash scripts/deps.sh || { echo "=== installing dependencies: FAILED"; exit 1; }
# The totals below count only this run's logs.
rm -f build/phpt.log build/phpt-zts.log build/*/ctest.log

needs= stage "PHP engine (thread-safe)" zts_engine
needs= stage "build (plain)" build_release
needs="build (plain)" stage "tests (plain)" test_release
needs= stage "build (asan+ubsan)" build_asan
needs="build (asan+ubsan)" stage "tests (asan+ubsan)" test_asan
needs="build (asan+ubsan)" stage "php scripts (phpt)" php_tests
needs="PHP engine (thread-safe)|build (plain)" stage "php scripts (phpt, thread-safe engine)" php_tests_zts
needs= stage "build (i386)" build_i386
needs="build (i386)" stage "tests (i386, qemu-i386)" test_i386
needs="build (asan+ubsan)" stage "build (fuzzers)" build_fuzz
needs="build (fuzzers)" stage "fuzzers (${fuzz_seconds}s each)" run_fuzz
needs="build (fuzzers)" stage "rule coverage of the fuzzers' seeds" rule_coverage

# Totals over the test runs: ctest of both builds and the PHP scripts.
passed=0; failed_tests=0
for log in build/release/ctest.log build/asan/ctest.log build/i386/ctest.log; do
  [ -f "$log" ] || continue
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f)); failed_tests=$((failed_tests + f))
  fi
done
for log in build/phpt.log build/phpt-zts.log; do
  [ -f "$log" ] || continue
  while read -r n; do passed=$((passed + n)); done < <(sed -nE 's/^phpt \(.*\): ok, ([0-9]+) scripts passed/\1/p' "$log")
done

if ((${#failed[@]})); then
  echo "FAILED stages: ${failed[*]}"
  echo "tests: $passed passed, $failed_tests failed"
  exit 1
fi
echo "all stages passed"
echo "tests: $passed passed, $failed_tests failed"
