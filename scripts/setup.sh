#!/usr/bin/env bash
# Installs what the build needs from Debian's packages (only what is missing),
# then configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build ccache pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev
          zlib1g-dev libbz2-dev liblz4-dev libutf8proc-dev libexpat1-dev libjsonparser-dev
          unixodbc-dev libsqliteodbc odbcinst
          python3 bzip2 iproute2 util-linux hostname tshark nftables
          clang libclang-rt-14-dev clang-format-14 lld valgrind
          python3-lz4 cyclonedds-tools cyclonedds-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

exec scripts/build.sh
