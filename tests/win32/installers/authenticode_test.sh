#!/bin/sh
# The Authenticode signatures of what a user installs, as osslsigncode reads them: each file is
# signed by a certificate of the build's test CA and timestamped; the MSI package carries its
# DigitalSignature stream; the uninstaller that a silent NSIS installation under Wine leaves
# behind is signed too. A file without a signature, and a signed one checked against another
# CA, must be refused, or the checks could not fail.
# Usage: authenticode_test.sh <test CA> <wine-run.sh> <wine prefix> <work folder>
#          <unsigned file> <NSIS installer> <signed file>...
set -u
ca=$1 wine_run=$2 prefix=$3 work=$4 unsigned=$5 nsis=$6
shift 6
failures=0
checks=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Signed with a code-signing certificate of the test CA, and a timestamp of it (unless the
# build's osslsigncode could not make one: KELVO_AUTHENTICODE_TIMESTAMPED=OFF).
expect_signed() {
  checks=$((checks + 1))
  if ! out=$(osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$1" 2>&1); then
    fail "$1 is not signed by the test CA: $out"
    return
  fi
  lines="Signature verification: ok|Number of verified signatures: 1"
  if [ "${KELVO_AUTHENTICODE_TIMESTAMPED:-ON}" != OFF ]; then
    lines="$lines|Timestamp Server Signature verification: ok"
  fi
  old_ifs=$IFS
  IFS='|'
  for line in $lines; do
    printf '%s\n' "$out" | grep -qx "$line" || fail "$1: no line \"$line\" in: $out"
  done
  IFS=$old_ifs
  if [ "${KELVO_AUTHENTICODE_TIMESTAMPED:-ON}" != OFF ]; then
    echo "signed and timestamped: $1"
  else
    echo "signed (this build's osslsigncode makes no timestamps, none checked): $1"
  fi
}

expect_refused() {
  checks=$((checks + 1))
  if osslsigncode verify -CAfile "$2" -TSA-CAfile "$2" -in "$1" >/dev/null 2>&1; then
    fail "$1 passed verification against $2"
  else
    echo "refused as it should be: $1 against $2"
  fi
}

for file in "$@" "$nsis"; do expect_signed "$file"; done
expect_refused "$unsigned" "$ca"
expect_refused "$nsis" /etc/ssl/certs/ca-certificates.crt

for file in "$@"; do
  case $file in
    *.msi)
      checks=$((checks + 1))
      if msiinfo streams "$file" | grep -qx "$(printf '\005')DigitalSignature"; then
        echo "DigitalSignature stream present: $file"
      else
        fail "$file has no DigitalSignature stream"
      fi ;;
  esac
done

# A silent installation into a folder of the work tree; the uninstaller runs in place (_?=) so
# that its folder can be removed after it.
rm -rf "$work"
mkdir -p "$work"
folder=$work/installed
windows_folder="Z:$(printf '%s' "$folder" | tr / '\\')"
"$wine_run" "$prefix" reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d "" /f \
  >/dev/null 2>&1
# The installer refuses to install without the WebView2 runtime.
"$wine_run" "$prefix" reg add \
  'HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
  /v pv /d 131.0.2903.112 /f >/dev/null 2>&1
checks=$((checks + 1))
if "$wine_run" "$prefix" "$nsis" /S "/D=$windows_folder"; then
  expect_signed "$folder/uninstall.exe"
  "$wine_run" "$prefix" "$folder/uninstall.exe" /S "_?=$windows_folder" ||
    fail "the uninstaller did not end with 0"
else
  fail "the silent installation of $nsis did not end with 0"
fi
rm -rf "$work"

if [ "$failures" -eq 0 ]; then
  echo "Authenticode: all $checks checks passed"
else
  echo "Authenticode: $failures failures in $checks checks"
  exit 1
fi
