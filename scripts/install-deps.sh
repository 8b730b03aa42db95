#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when any is missing.
# Usage: scripts/install-deps.sh run|test
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev libzip-dev
  nlohmann-json3-dev libidn2-dev libssl-dev libcpp-httplib-dev libgtest-dev libgmock-dev
  libbenchmark-dev openssl minisign ca-certificates
  xvfb openbox dbus dbus-x11 xauth x11-utils xdotool imagemagick python3 fonts-dejavu-core
  libglib2.0-bin
  # the end-to-end tests read the program's menus over the accessibility bus
  at-spi2-core python3-gi gir1.2-atspi-2.0
)
test_packages=(clang libclang-rt-14-dev
  # the compiler cache that every preset uses when it is there (cmake/compiler_cache.cmake)
  ccache
  # the Linux packages: built with dpkg-shlibdeps, checked with Debian's and freedesktop's tools
  dpkg-dev lintian desktop-file-utils appstream
  # the Windows build and its tests under Wine; its libraries are built from Debian's source
  # packages (scripts/windows-deps.sh)
  g++-mingw-w64-x86-64-posix googletest wine64 autoconf automake libtool libz-mingw-w64-dev
  # the Windows installers: NSIS, and the MSI package with wixl and msitools' msibuild; their
  # Authenticode signatures (osslsigncode 2.6 or later, for the dev build's own timestamps)
  nsis wixl msitools osslsigncode
  # the Windows program's end-to-end tests put a headless Chromium behind the WebView2 double
  chromium
  # the winget manifest's check against winget's schema rules
  python3-jsonschema python3-yaml)

packages=("${run_packages[@]}")
if [ "${1:-run}" = test ]; then packages+=("${test_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
