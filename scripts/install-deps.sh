#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo use.
# Arguments name extra packages a check outside the everyday build needs
# (`make check-clang` passes clang). Idempotent: it asks dpkg first and runs apt-get (with one update) only when
# something is missing, so a warm machine pays a fraction of a second.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libluajit2-5.1-dev lua-cjson-dev lua-lpeg-dev lua-socket-dev
  rapidjson-dev libcurl4-openssl-dev libasio-dev libzip-dev zlib1g-dev
  libssl-dev openssl uuid-dev libpcre2-dev libsqlite3-dev libstb-dev
  libsndfile1-dev libcli11-dev libfmt-dev libcpp-httplib-dev
  nginx-light curl zip unzip python3
  python3-protobuf protobuf-compiler libzstd-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
