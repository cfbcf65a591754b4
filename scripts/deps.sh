#!/usr/bin/env bash
# Installs what building and testing tavrix needs (Debian 12), when missing:
# the tool chain and libraries, the i386 tool chain, C library, OpenSSL and
# GoogleTest with qemu-i386 for the 32-bit module, and a deb-src entry for
# the main suite so that scripts/php-zts.sh can fetch Debian's PHP source.
set -euo pipefail
pkgs=(g++ make cmake ninja-build flex libssl-dev openssl googletest libgtest-dev
      clang libclang-rt-14-dev php8.2-dev php8.2-cli python3 binutils ccache
      dpkg-dev g++-multilib qemu-user
      libc6:i386 libssl3:i386 libssl-dev:i386 libgtest-dev:i386)
if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
apt_get() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 "$@"; }
update=0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "deps: adding the i386 architecture"
  $SUDO dpkg --add-architecture i386
  update=1
fi

# The source of the thread-safe PHP engine: Debian's php8.2 source package of
# the main suite.
src_list=/etc/apt/sources.list.d/tavrix-src.sources
if [ ! -f "$src_list" ]; then
  . /etc/os-release
  mirror=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  echo "deps: adding a deb-src entry for $VERSION_CODENAME"
  printf '%s\n' "Types: deb-src" "URIs: ${mirror:-http://deb.debian.org/debian}" "Suites: $VERSION_CODENAME" \
         "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $SUDO tee "$src_list" >/dev/null
  update=1
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})) || ((update)); then
  apt_get update -qq
fi
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
