#!/usr/bin/env bash
# Cross-builds the Windows program's libraries as static x86_64-w64-mingw32 libraries from
# Debian 12's own source packages: libsodium, brotli, libzip (with Debian's libz-mingw-w64-dev),
# libidn2 (with its bundled part of libunistring) and libcurl with Schannel. Called by the win32
# configure step; see the README's Windows section.
#
# Usage: scripts/windows-deps.sh <folder>      (the win32 configure step passes
#                                              ~/.cache/kelvo-hub/windows-deps)
#   <folder>/prefix       include/ and lib/ of the built libraries
#   <folder>/apt          a private apt configuration, index and cache (the machine's own package
#                         sources are neither read nor changed)
#   <folder>/stamps       one file per library: the Debian version and recipe it was built from;
#                         a library whose stamp matches is not built again
#   <folder>/build-times  how long each library's last build took
#
# The sources come with apt's own checks: the suites' signed InRelease files, the Sources
# indexes by their hashes, and every downloaded file by the hashes in the index; dpkg-source then
# checks the files against the .dsc and applies Debian's patches.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <folder>" >&2; exit 2; }
deps=$(realpath -m "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
target=x86_64-w64-mingw32
jobs=${KELVO_DEPS_JOBS:-$(nproc)}
prefix=$deps/prefix
toolchain=$repo/cmake/toolchain-mingw-w64.cmake
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
export CC=$target-gcc-posix CXX=$target-g++-posix AR=$target-ar RANLIB=$target-ranlib
# Windows 10 APIs, as the program itself; no debug information, to keep the build short.
export CPPFLAGS="-D_WIN32_WINNT=0x0A00"
export CFLAGS="-O2"

note() { echo "windows-deps: $*" >&2; }

# --- The private apt configuration -------------------------------------------------------------
apt_dir=$deps/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" "$apt_dir/lists/partial" \
  "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
# Read after the machine's configuration (whose proxy settings stay in force); the machine's
# hooks around "apt-get update" are not ours to run.
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt_dir/sources.list";
Dir::Etc::sourceparts "$apt_dir/sources.list.d";
Dir::Etc::preferences "$apt_dir/preferences";
Dir::Etc::preferencesparts "$apt_dir/preferences.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
Acquire::Languages "none";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
apt_get() { apt-get -c "$apt_dir/apt.conf" -q "$@"; }
apt_cache() { apt-cache -c "$apt_dir/apt.conf" "$@"; }

refresh_index() {
  local fresh
  fresh=$(find "$apt_dir/lists" -maxdepth 1 -name '*_InRelease' -mmin -1440 | wc -l)
  [ "$fresh" -ge 3 ] && return 0
  note "updating the private source index"
  # apt-get update can end well without having reached any archive (no network): what counts is
  # whether an index is there afterwards.
  if ! apt_get update >"$apt_dir/update.log" 2>&1; then
    cat "$apt_dir/update.log" >&2
    compgen -G "$apt_dir/lists/*_Sources*" >/dev/null &&
      note "the source index could not be updated; using the one from before"
  fi
  if ! compgen -G "$apt_dir/lists/*_Sources*" >/dev/null; then
    cat "$apt_dir/update.log" >&2
    note "no source index: apt-get update reached no archive (is the network up?)"
    exit 1
  fi
}

# Every version of a source package in the index, newest first.
versions_newest_first() {
  local sorted=() v i
  for v in $(apt_cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u); do
    i=${#sorted[@]}
    sorted+=("$v")
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[i - 1]}" lt "$v"; do
      sorted[i]=${sorted[i - 1]}
      sorted[i - 1]=$v
      i=$((i - 1))
    done
  done
  printf '%s\n' "${sorted[@]}"
}

# Downloads and unpacks one version; prints the unpacked tree's path.
fetch_source() {
  local package=$1 version=$2 dir
  dir=$deps/src/$package
  rm -rf "$dir" && mkdir -p "$dir/download"
  # apt downloads as its unprivileged user when run as root.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$dir/download"; fi
  if ! (cd "$dir/download" && apt_get source --download-only "$package=$version") \
    >"$dir/fetch.log" 2>&1; then
    return 1
  fi
  (cd "$dir" && dpkg-source -x download/*.dsc tree) >>"$dir/fetch.log" 2>&1 || {
    cat "$dir/fetch.log" >&2
    note "dpkg-source could not unpack $package $version"
    exit 1
  }
  echo "$dir/tree"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
}

# --- One function per library: configure, build only the library, install it into $prefix ------

build_libsodium() {
  local tree=$1
  # The upstream tarball is a git snapshot without a configure script.
  (cd "$tree" && autoreconf -fi >/dev/null 2>&1)
  mkdir -p "$tree/build" && cd "$tree/build"
  # The minimal build has everything the program uses (Ed25519, BLAKE2b, the random source) and
  # compiles in half the time.
  ../configure --host=$target --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking --disable-pie --enable-minimal >/dev/null
  make -C src/libsodium -j"$jobs" >/dev/null
  make -C src/libsodium install >/dev/null
}

build_brotli() {
  local tree=$1
  cmake_cross -S "$tree" -B "$tree/build" -DBROTLI_DISABLE_TESTS=ON
  cmake --build "$tree/build" -j "$jobs" --target brotlicommon-static brotlidec-static \
    brotlienc-static >/dev/null
  mkdir -p "$prefix/include/brotli" "$prefix/lib"
  cp "$tree"/c/include/brotli/*.h "$prefix/include/brotli/"
  cp "$tree"/build/libbrotli{common,dec,enc}-static.a "$prefix/lib/"
}

build_libzip() {
  local tree=$1
  cmake_cross -S "$tree" -B "$tree/build" \
    -DZLIB_INCLUDE_DIR=/usr/$target/include -DZLIB_LIBRARY=/usr/$target/lib/libz.a \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build "$tree/build" -j "$jobs" --target zip >/dev/null
  cmake --install "$tree/build" >/dev/null
}

build_libidn2() {
  local tree=$1
  mkdir -p "$tree/build" && cd "$tree/build"
  # libunistring is not packaged for mingw-w64: the subset that libidn2 carries is used.
  ../configure --host=$target --prefix="$prefix" --disable-shared --enable-static \
    --disable-dependency-tracking --disable-nls --disable-doc --disable-gcc-warnings \
    --disable-gtk-doc --disable-valgrind-tests --without-libiconv-prefix >/dev/null
  make -C gl -j"$jobs" >/dev/null
  make -C unistring -j"$jobs" >/dev/null
  make -C lib -j"$jobs" >/dev/null
  make -C lib install-libLTLIBRARIES install-includeHEADERS >/dev/null
}

build_curl() {
  local tree=$1
  # HTTP and HTTPS only, TLS by Schannel and certificates from Windows' store; no compression,
  # no IDN (host names arrive in ASCII from our own URL parser).
  cmake_cross -S "$tree" -B "$tree/build" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DPICKY_COMPILER=OFF
  cmake --build "$tree/build" -j "$jobs" --target libcurl >/dev/null
  cmake --install "$tree/build" >/dev/null
}

# --- The libraries -----------------------------------------------------------------------------

build_library() {
  local package=$1 recipe stamp versions version tree seconds user system
  # The recipe, and the cross compiler it runs: another compiler builds everything again.
  recipe=$( (declare -f "build_$package" cmake_cross && "$CC" --version | head -1) |
    sha256sum | cut -c1-16)
  stamp=$deps/stamps/$package
  mapfile -t versions < <(versions_newest_first "$package")
  [ ${#versions[@]} -gt 0 ] || { note "$package is not in the source index"; exit 1; }
  for version in "${versions[@]}"; do
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version $recipe" ]; then
      note "$package $version is built"
      return 0
    fi
    if ! tree=$(fetch_source "$package" "$version"); then
      # For instance a security update whose pool the network does not reach: the newest version
      # that can be had is built, and said so.
      note "cannot download $package $version ($(grep -m1 -E '^(E|Err):' "$deps/src/$package/fetch.log" || true)); trying the next older version"
      continue
    fi
    [ "$version" = "${versions[0]}" ] || note "WARNING: $package $version is built, not the candidate ${versions[0]}"
    note "building $package $version"
    rm -f "$stamp"
    # Wall-clock and processor seconds (user, system) of the build, its own output kept apart.
    { TIMEFORMAT='%0R %0U %0S' && time (build_"$package" "$tree" 2>&3); } 3>&2 2>"$deps/time"
    read -r seconds user system <"$deps/time"
    mkdir -p "$deps/stamps"
    echo "$version $recipe" >"$stamp"
    sed -i "/^$package /d" "$deps/build-times" 2>/dev/null || true
    echo "$package $version ${seconds}s (processor: ${user}s user, ${system}s system)" \
      >>"$deps/build-times"
    note "built $package $version in ${seconds} s (processor ${user} s user, ${system} s system)"
    rm -rf "$deps/src/$package"
    return 0
  done
  note "no version of $package could be downloaded"
  exit 1
}

mkdir -p "$prefix"
# The folder is shared by every clone and build tree on the machine: one build at a time.
exec 9>"$deps/lock"
if ! flock -n 9; then
  note "another build is preparing $deps; waiting for it"
  flock 9
fi
refresh_index
for package in libsodium brotli libzip libidn2 curl; do
  build_library "$package"
done
