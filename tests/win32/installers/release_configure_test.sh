#!/bin/sh
# A Windows release build without WebView2Loader.dll stops at configure time, saying so: its
# installers would carry a program that cannot start.
# Usage: release_configure_test.sh <cmake> <source folder> <work folder> <minisign public key>
set -u
cmake=$1 source=$2 work=$3 pub=$4
rm -rf "$work"
out=$("$cmake" -S "$source" -B "$work" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DKELVO_RELEASE=ON -DKELVO_DEV_TRUST=OFF -DKELVO_HUB_URL=https://hub.example \
  -DKELVO_UPDATER_PUBKEY="$(base64 -w0 "$pub")" 2>&1)
status=$?
rm -rf "$work"
if [ "$status" -eq 0 ]; then
  echo "FAILED: the release configure without a loader succeeded"
  exit 1
fi
if ! printf '%s\n' "$out" | tr '\n' ' ' | grep -q "A release build needs KELVO_WEBVIEW2_LOADER"; then
  echo "FAILED: the release configure failed for another reason:"
  printf '%s\n' "$out" | tail -30
  exit 1
fi
echo "the release configure without a loader stopped, naming KELVO_WEBVIEW2_LOADER"
