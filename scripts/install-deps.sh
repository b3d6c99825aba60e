#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Safe to run again: packages already present are skipped. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libomniorb4-dev omniidl omniorb omniorb-nameserver omniorb-idl libcos4-dev
  libopencv-dev libjsoncpp-dev libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libexif-dev libimage-exiftool-perl
  xvfb xauth procps curl
  openssl libssl-dev stunnel4 iproute2 nftables passwd
  libcpp-httplib-dev libboost1.81-dev libjs-leaflet chromium
  libcli11-dev
  postgresql-15 postgresql-15-postgis-3 libpq-dev
)
# The browser test's driver comes from npm: Debian's Node.js only where none is there.
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

# The browser test's driver library, at the version its lock file names (no browser
# download: the test uses Debian's Chromium).
install_browser_driver() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/browser"
  if [ -f "$dir/package-lock.json" ] && command -v npm >/dev/null 2>&1; then
    (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  install_browser_driver
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
# omniorb-nameserver starts a system omniNames on port 2809; the system runs its own.
if command -v service >/dev/null 2>&1; then
  "${sudo_cmd[@]}" service omniorb4-nameserver stop >/dev/null 2>&1 || true
  # Likewise the packaged PostgreSQL cluster: the tests start private servers.
  "${sudo_cmd[@]}" service postgresql stop >/dev/null 2>&1 || true
fi
install_browser_driver
