#!/usr/bin/env bash
# Builds OWUtils for 32-bit Windows (OWUtils.dll, its import library, the resource DLLs, owutil.exe
# and the test programs) with mingw-w64 into build/windows, and runs the test suite under Wine.
# Idempotent; run as root (or with sudo available), like scripts/install-deps.sh:
#   scripts/test-windows.sh                install what is missing, build, test, run the demo
#   scripts/test-windows.sh build          install and build only
#
# Some kernels cannot run 32-bit Linux programs, and so not the 32-bit Wine loader. There the
# i686 build makes and checks only what is shipped (OWUtils.dll: PE32 i386, every function of the
# exports table present; its import library; the resource DLLs, the engine's with __OEMData and
# __OEMEmailInfo; owutil.exe), and the same sources are built with the tests for 64-bit Windows
# into build/windows64 and tested under wine64.
set -euo pipefail
# Failures inside $(...) stop the script too.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
root=$PWD
mode=${1:-test}
start=$(date +%s)
say() { echo "-- test-windows: $* ($(( $(date +%s) - start )) s)"; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
install_packages() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# ---- Toolchain and Wine -----------------------------------------------------------------------
scripts/install-deps.sh
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -q
fi
install_packages g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools \
  libz-mingw-w64-dev wine wine32:i386 dpkg-dev googletest

# Can this kernel run the 32-bit loader at all? OWUTILS_WINDOWS_TEST_ARCH=x86_64 tests the 64-bit
# build even where it can.
if [ "${OWUTILS_WINDOWS_TEST_ARCH:-}" != x86_64 ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  test_arches=(i686)
else
  say "testing the x86_64 build under wine64 (32-bit programs: not run here)"
  install_packages g++-mingw-w64-x86-64-posix wine64
  test_arches=(x86_64)
fi

# ---- Crypto++ for the target, from Debian's own source package --------------------------------
deps=$root/build/windows-deps
cryptopp_source() {
  local dir
  dir=$(ls -d "$deps"/src/libcrypto++-*/ 2>/dev/null | head -1 || true)
  if [ -z "$dir" ]; then
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
      # The binary sources' entries, for source packages.
      if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
          $sudo tee /etc/apt/sources.list.d/owutils-deb-src.sources >/dev/null
      else
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
          $sudo tee /etc/apt/sources.list.d/owutils-deb-src.list >/dev/null
      fi
      $sudo apt-get update -q
    fi
    mkdir -p "$deps/src"
    (cd "$deps/src" && apt-get source -q libcrypto++ >/dev/null)
    dir=$(ls -d "$deps"/src/libcrypto++-*/ | head -1)
  fi
  echo "${dir%/}"
}
# Only the units the library uses (its ciphers, digests, HMAC, random pool and CRC) and what they need: a fifth of
# Crypto++, built once per processor and kept under build/windows-deps. The explicit template
# instantiations that a whole build makes in dll.cpp (with everything else) come from a small
# unit of their own.
cryptopp_units="cryptlib cpu sse_simd allocate misc algparam algebra asn integer iterhash fips140 filters queue
  mqueue nbtheory pubkey rijndael rijndael_simd rdtables blowfish bfinit des dessp idea mars marss safer twofish tftables rc5
  md5 sha sha_simd ripemd crc crc_simd hmac randpool osrng modes hrtimer owinst"
build_cryptopp() {  # arch -> prints the prefix holding include/crypto++ and lib/libcryptopp.a
  local arch=$1 prefix=$deps/$1/cryptopp src work objects=() unit
  # A library built from another list of units is built again.
  if [ ! -f "$prefix/lib/libcryptopp.a" ] || [ "$(cat "$prefix/units" 2>/dev/null)" != "$(echo $cryptopp_units)" ]; then
    src=$(cryptopp_source)
    work=$deps/$arch/cryptopp-build
    mkdir -p "$deps/$arch"
    [ -d "$work" ] || cp -a "$src" "$work"
    printf '#define CRYPTOPP_MANUALLY_INSTANTIATE_TEMPLATES\n#include "%s"\n' algparam.h integer.h algebra.h modarith.h modes.h \
      >"$work/owinst.cpp"
    say "building Crypto++ for $arch-w64-mingw32" >&2
    for unit in $cryptopp_units; do objects+=("$unit.o"); done
    nice -n 10 make -C "$work" -f GNUmakefile -j"$(nproc)" "${objects[@]}" \
      CXX="$arch-w64-mingw32-g++-posix" CXXFLAGS="-DNDEBUG -O2" >"$deps/$arch-cryptopp.log" 2>&1 ||
      { tail -20 "$deps/$arch-cryptopp.log" >&2; exit 1; }
    rm -rf "$prefix" && mkdir -p "$prefix/include/crypto++" "$prefix/lib"
    cp "$work"/*.h "$prefix/include/crypto++/"
    (cd "$work" && "$arch-w64-mingw32-ar" rcs "$prefix/lib/libcryptopp.a" "${objects[@]}")
    echo $cryptopp_units >"$prefix/units"
    rm -rf "$work"
  fi
  echo "$prefix"
}

# ---- Build ------------------------------------------------------------------------------------
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
prepare_wine() {  # build-dir: a Wine prefix of the build tree's own, made once; its server kept up
  export WINEPREFIX=$root/$1/wine WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
  loader=/usr/lib/wine/wine
  if [ "${test_arches[0]}" = x86_64 ]; then
    loader=/usr/lib/wine/wine64
    export WINELOADER=$loader
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "wineboot --init"
    wine_run 300 "$loader" wineboot --init >/dev/null 2>&1 || true
    wine_run 120 wineserver -w || true
  fi
  wineserver -p || true  # kept up (or already up): each test program then starts in a fraction of a second
  # The first program of a fresh server starts Wine's services, which can take long on a busy
  # machine: a test program's listing must not pay for that.
  wine_run 300 "$loader" wineboot >/dev/null 2>&1 || true
}
wine_run() {  # seconds command...: a program under Wine that cannot hang the script
  timeout --kill-after=10 "$@"
}
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
configure_and_build() {  # arch build-dir tests(ON/OFF) [targets...]
  local arch=$1 dir=$2 tests=$3 cryptopp targets=()
  shift 3
  [ $# -gt 0 ] && targets=(--target "$@")
  cryptopp=$(build_cryptopp "$arch")
  say "building for $arch-w64-mingw32 into $dir (tests: $tests)"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-w64-mingw32.cmake" -DOWUTILS_WINDOWS_ARCH="$arch" \
    -DOWUTILS_CRYPTOPP_ROOT="$cryptopp" -DOWUTILS_BUILD_BENCHMARKS=OFF -DOWUTILS_BUILD_TESTS="$tests" \
    "${launcher[@]}" >/dev/null
  nice -n 10 cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}

# The exports table: every export under the compiler's decorated name of its signature
# (LVXSS_get has three overloads).
exported_functions="AsciiToBits BitsToAscii BitsToDecimal FormatSize FormatTime GetAppLangFromRegistry
  GetAppResourceHandle GetDriveDeviceType GetEngineResourceHandle GetErrorMessage GetLanguageId GetLanguageIdString
  GetLastDayOfMonth GetOEMDataTCHAR GetOEMDataTextPtr GetOEMEmailInfoTextPtr IsQRWApp IsWow64 LoadAppResources
  LoadEngineResources LoadLFResources LoadMessageResources LoadResourceModule LVXSS_get:3 LmCrashReportingAddFile
  LmCrashReportingAddProperty LmCrashReportingDeinit LmCrashReportingInit LmGetExchangeWriterNameForVssQvr
  LmHasInternetConnection LmInternetCheckConnection LmObjectAdd LmObjectDel LmObjectGet ParseToDomainAndUser
  VerifySecretKey"
check_i686() {  # dir: what is shipped for 32-bit Windows is there, for i386, and exports what it must
  local dir=$1 module exports entry name count found missing=0
  for module in "$dir"/bin/OWUtils.dll "$dir"/bin/OW*Res4*.dll "$dir"/bin/OW*Msg4*.dll "$dir"/bin/owutil.exe; do
    [[ $(file "$module") == *'PE32 executable'*'Intel 80386'* ]] || { echo "$module is not a PE32 i386 module" >&2; exit 1; }
  done
  [ -f "$dir/lib/OWUtils.lib" ] || { echo "$dir/lib/OWUtils.lib (the import library) is missing" >&2; exit 1; }
  exports=$(i686-w64-mingw32-objdump -p "$dir/bin/OWUtils.dll" | sed -n 's/^\s*\[ *[0-9]*\] //p')
  for entry in $exported_functions; do
    name=${entry%%:*} count=1
    [ "$name" != "$entry" ] && count=${entry#*:}
    found=$(grep -c "^_Z${#name}${name}" <<<"$exports" || true)
    if [ "$found" -lt "$count" ]; then echo "OWUtils.dll does not export $name" >&2; missing=1; fi
  done
  [ $missing -eq 0 ] || exit 1
  for module in "$dir"/bin/OWEngineRes4*.dll; do
    exports=$(i686-w64-mingw32-objdump -p "$module")  # whole, as grep -q would cut the pipe short
    for name in __OEMData __OEMEmailInfo; do
      grep -q "\] $name\$" <<<"$exports" || { echo "$module does not export $name" >&2; exit 1; }
    done
  done
  say "$(wc -l <<<"$exports") symbols exported by $dir/bin/OWUtils.dll, every function of the exports table among them"
}

if [ "${test_arches[0]}" = x86_64 ]; then
  # Only what is shipped: the test programs are built and run for x86_64 below.
  configure_and_build i686 build/windows OFF OWUtils OWUtilsResources owutil
else
  configure_and_build i686 build/windows ON
fi
check_i686 build/windows

if [ "${test_arches[0]}" = x86_64 ]; then
  test_dir=build/windows64
  configure_and_build x86_64 "$test_dir" ON
else
  test_dir=build/windows
fi
[ "$mode" = build ] && exit 0

prepare_wine "$test_dir"
say "running the tests under Wine"
wine_run 1800 ctest --test-dir "$test_dir" --output-on-failure --parallel "$(nproc)" --timeout 300

# The demo passes every step Wine can show: its event log accepts reports but records none, so
# only the step that reads them back may fail there.
say "owutil demo under Wine"
demo_log=$test_dir/demo.log
wine_run 300 "$loader" "$test_dir/bin/owutil.exe" demo >"$demo_log" 2>&1 || true
cat "$demo_log"
unexpected=$(awk '/^\[[0-9]+\]/ { step = $0 } /FAILED:/ && step !~ /event log/ { print step ": " $0 }' "$demo_log")
if [ -n "$unexpected" ] || ! grep -q '^demo \(FAILED\|finished\)' "$demo_log"; then
  echo "owutil demo failed under Wine: ${unexpected:-it did not finish}" >&2
  exit 1
fi
say "done"
