#!/bin/sh
# Makes the self-signed certificates that the extra-trust test matches against hosts, each with
# other names: subject alternative names of every kind, a wildcard, a common name alone, and a
# common name that alternative names override. Usage: make_trust_certificates.sh <folder>
set -eu
out=$1
mkdir -p "$out"
make() {
  name=$1
  subject=$2
  shift 2
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -keyout /dev/null -subj "$subject" "$@" -out "$out/$name.pem.partial" 2>/dev/null
  mv "$out/$name.pem.partial" "$out/$name.pem"
}
make alternative-names /CN=kelvo-test \
  -addext "subjectAltName=DNS:localhost,DNS:Hub.Kelvo.Test,IP:127.0.0.1,IP:::1"
make wildcard /CN=kelvo-test -addext "subjectAltName=DNS:*.kelvo.test"
make common-name-only /CN=cn.kelvo.test
make common-name-overridden /CN=cn.kelvo.test -addext "subjectAltName=DNS:other.kelvo.test"
make address-as-dns-name /CN=kelvo-test -addext "subjectAltName=DNS:127.0.0.2"
