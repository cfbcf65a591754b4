#!/usr/bin/env bash
# Installs what building and testing tavrix needs (Debian 12), when missing.
set -euo pipefail
pkgs=(g++ make cmake ninja-build flex libssl-dev openssl googletest libgtest-dev
      clang libclang-rt-14-dev php8.2-dev php8.2-cli python3 binutils ccache)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
