#!/usr/bin/env bash
# The thread-safe PHP engine that the thread-safe PHP 7 module is built
# against and tested in.  Debian ships no thread-safe PHP, so this makes one
# from Debian's own php8.2 source package, with thread safety and only what
# the tests need: the command-line interpreter (run-tests.php and the PHP
# scripts), the static embedding library (the threads test starts requests
# in threads of its own) and the OpenSSL extension (the library finds
# OpenSSL in the PHP process, as it does in Debian's PHP).
#
#   bash scripts/php-zts.sh          prints the engine's directory (its bin/php-config)
#
# The engine is built once per source version and set of options, into the
# cache directory outside the clone ($TVX_CACHE, default /var/cache/tavrix):
#   $TVX_CACHE/php-zts/<version>-<options hash>/
# later runs on the same machine reuse it.  A lock keeps two runs from
# building it at the same time.  The source comes through apt (a deb-src
# entry for the main suite, see scripts/deps.sh).
set -euo pipefail
cache=${TVX_CACHE:-/var/cache/tavrix}
jobs=${TVX_JOBS:-$(nproc)}
package=php8.2

# PCRE is Debian's library (php8.2-dev needs it) rather than the copy in the
# source; the engine runs test scripts only, so it is compiled at -O1
# without debug information, which costs less compile time than -g -O2.
options=(--enable-zts --disable-all --enable-cli --enable-embed=static --disable-cgi --disable-phpdbg
         --disable-opcache --without-pear --without-valgrind --with-openssl --with-external-pcre)
cflags="-O1"

# The version of the main suite's source package (the first that apt lists
# is the newest of the entries it knows).
version=$(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | head -1)
if [ -z "$version" ]; then
  echo "php-zts: no source package $package (deb-src entry missing? run scripts/deps.sh)" >&2
  exit 1
fi
key=$(printf '%s\n' "$version" upstream "${options[@]}" "CFLAGS=$cflags" | sha256sum | cut -c1-12)
prefix=$cache/php-zts/${version//[^A-Za-z0-9.+-]/_}-$key

mkdir -p "$cache/php-zts"
exec 9>"$cache/php-zts/.lock"
flock 9

if [ ! -x "$prefix/bin/php" ] || [ ! -f "$prefix/.complete" ]; then
  echo "php-zts: building $package $version (thread-safe) into $prefix" >&2
  # One build directory at a fixed place (under the lock), so that the
  # compiler cache recognises the objects of an earlier build.
  work=$cache/php-zts/build
  rm -rf "$work" && mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  if command -v ccache >/dev/null; then
    export CC="ccache cc" CCACHE_BASEDIR=$work/src CCACHE_NOHASHDIR=1
  fi
  (
    cd "$work"
    apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1 ||
      apt-get source -q --download-only "$package=$version" >&2
    # The upstream source of the package: Debian's patches fit the engine to
    # Debian's own packaging (their php-config names paths that only
    # Debian's build fills in), which this engine does not use.
    dpkg-source -q --skip-patches -x ./*.dsc src >"$work/source.log" 2>&1 || { cat "$work/source.log" >&2; exit 1; }
    cd src
    rm -rf "$prefix"
    ./configure --prefix="$prefix" "${options[@]}" CFLAGS="$cflags" CXXFLAGS="$cflags" >"$work/configure.log" 2>&1 ||
      { tail -40 "$work/configure.log" >&2; exit 1; }
    make -j"$jobs" >"$work/make.log" 2>&1 || { grep -B5 -A5 -m5 'error' "$work/make.log" >&2; exit 1; }
    make install >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
    # run-tests.php comes with the engine's build files.
    [ -f "$prefix/lib/php/build/run-tests.php" ] || cp run-tests.php "$prefix/lib/php/build/"
  ) || { echo "php-zts: the engine build failed" >&2; exit 1; }
  "$prefix/bin/php" -n -r 'exit(PHP_ZTS ? 0 : 1);' || { echo "php-zts: the engine is not thread-safe" >&2; exit 1; }
  touch "$prefix/.complete"
fi
echo "$prefix"
