#!/usr/bin/env bash
# Checks that every build and test dependency comes with a package that
# bootstrap.sh installs, so a fresh Debian 12 builds and tests with the
# README's commands alone. A machine that already has a package from its base
# image would otherwise hide a missing one from every build and from CI.
#   scripts/check-deps.sh [checkout]      (default: this checkout)
#
# Dependencies: every find_package(... REQUIRED), pkg_check_modules,
# find_program and find_library of the checkout's CMake files; the pkg-config
# packages and libraries of the JUCE modules and JUCE targets they link; and
# the tools the tests and scripts run (the table below, plus every tool the
# test sources look up or start by name). Each maps to the bootstrap package
# that brings it, directly or as its dependency: the table's row, or where it
# has none, `dpkg -S` of the file found for it. Exits non-zero, listing them,
# when a dependency has no package in bootstrap's list.
set -euo pipefail
ROOT="$(cd "${1:-$(dirname "$0")/..}" && pwd)"

# kind name package
TABLE="
cmake Threads g++
cmake PkgConfig pkg-config
cmake JUCE juce-modules-source
cmake GTest libgtest-dev
cmake benchmark libbenchmark-dev
cmake OpenSSL libssl-dev
cmake X11 libx11-dev
cmake OpenGL libgl-dev
cmake Python3 python3-mido
pkgconfig flac libflac-dev
pkgconfig vorbis libvorbis-dev
pkgconfig vorbisenc libvorbis-dev
pkgconfig vorbisfile libvorbis-dev
pkgconfig ogg libogg-dev
pkgconfig zlib zlib1g-dev
pkgconfig x11 libx11-dev
pkgconfig xcomposite libxcomposite-dev
pkgconfig xdamage libxdamage-dev
pkgconfig egl libegl-dev
pkgconfig glesv2 libgles-dev
pkgconfig rubberband librubberband-dev
pkgconfig sndfile libsndfile1-dev
pkgconfig fluidsynth libfluidsynth-dev
pkgconfig libcurl libcurl4-openssl-dev
pkgconfig webkit2gtk-4.0 libwebkit2gtk-4.0-dev
pkgconfig gtk+-x11-3.0 libgtk-3-dev
pkgconfig libpng juce-modules-source
pkgconfig libjpeg juce-modules-source
pkgconfig freetype2 libfreetype-dev
pkgconfig alsa libasound2-dev
library rt g++
library dl g++
library pthread g++
library GL libgl-dev
program ccache ccache
tool cmake cmake
tool ninja ninja-build
tool ctest cmake
tool pkg-config pkg-config
tool git git
tool g++ g++
tool clang-14 clang-14
tool clang++-14 clang-14
tool xvfb-run xvfb
tool Xvfb xvfb
tool xauth xauth
tool xdotool xdotool
tool xprop x11-utils
tool import imagemagick
tool convert imagemagick
tool compare imagemagick
tool identify imagemagick
tool xmllint libxml2-utils
tool fluidsynth fluidsynth
tool sox sox
tool rubberband rubberband-cli
tool polyphone polyphone
tool midicsv midicsv
tool csvmidi midicsv
tool python3 python3-mido
tool openssl openssl
tool curl curl
tool eu-stack elfutils
python mido python3-mido
"

fail=0
problem() { echo "check-deps: $*" >&2; fail=1; }

# bootstrap's list: the words of its PACKAGES=( ... ) array, comments dropped.
mapfile -t LISTED < <(sed -n '/^PACKAGES=(/,/^)/p' "$ROOT/scripts/bootstrap.sh" | sed -e '1d;$d' -e 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d')
if [ ${#LISTED[@]} -eq 0 ]; then
  echo "check-deps: no package list found in $ROOT/scripts/bootstrap.sh" >&2
  exit 2
fi
declare -A IN_LIST=()
for p in "${LISTED[@]}"; do IN_LIST[$p]=1; done
listed() { [ -n "${IN_LIST[$1]:-}" ]; }
row() { awk -v k="$1" -v n="$2" '$1 == k && $2 == n { print $3; exit }' <<<"$TABLE"; }

# The CMake files of the checkout (not of its build folders), comments dropped.
mapfile -t CMAKE_FILES < <(cd "$ROOT" && find . \( -name 'build*' -prune \) -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print | sort)
cmake_text() { (cd "$ROOT" && sed 's/#.*//' "${CMAKE_FILES[@]}"); }

deps=() # "kind name"
while read -r name; do deps+=("cmake $name"); done < <(
  cmake_text | grep -oE 'find_package\([^)]*\bREQUIRED\b[^)]*\)' | sed -E 's/find_package\(\s*([A-Za-z0-9_]+).*/\1/' | sort -u)
while read -r args; do
  for word in $args; do
    case "$word" in REQUIRED | QUIET | IMPORTED_TARGET | GLOBAL | NO_CMAKE_PATH | NO_CMAKE_ENVIRONMENT_PATH) continue ;; esac
    deps+=("pkgconfig ${word%%[<>=]*}")
  done
done < <(cmake_text | grep -oE 'pkg_check_modules\([^)]*\)' | sed -E 's/pkg_check_modules\(\s*[A-Za-z0-9_]+//; s/\)$//')
while read -r name; do deps+=("program $name"); done < <(
  cmake_text | grep -oE 'find_program\(\s*[A-Za-z0-9_]+\s+(NAMES\s+)?[A-Za-z0-9_.+-]+' | awk '{ print $NF }' | sort -u)
while read -r name; do deps+=("library $name"); done < <(
  cmake_text | grep -oE 'find_library\(\s*[A-Za-z0-9_]+\s+(NAMES\s+)?[A-Za-z0-9_.+-]+' | awk '{ print $NF }' | sort -u)

# What the JUCE our CMake links needs: its pkg-config targets and the
# linuxPackages / linuxLibs of each module.
JUCE_CMAKE="$(dirname "$(find /usr/lib /usr/share -path '*/cmake/JUCE-*/JUCEUtils.cmake' 2>/dev/null | head -n 1)")"
JUCE_MODULES=/usr/share/juce/modules
if [ "$JUCE_CMAKE" = . ] || [ ! -d "$JUCE_MODULES" ]; then
  problem "JUCE (juce-modules-source) is not installed: its modules' packages cannot be read; run bootstrap.sh first"
else
  while read -r target; do
    mods="$(sed -n "s/.*_juce_create_pkgconfig_target($target \(.*\))/\1/p" "$JUCE_CMAKE"/*.cmake | head -n 1)"
    [ -n "$mods" ] || { problem "JUCE has no pkg-config target $target"; continue; }
    for m in $mods; do deps+=("pkgconfig $m"); done
  done < <(cmake_text | grep -oE 'juce::pkgconfig_[A-Za-z0-9_]+' | sed 's/juce::pkgconfig_//' | sort -u)
  while read -r module; do
    header="$JUCE_MODULES/$module/$module.h"
    [ -f "$header" ] || continue # a helper target (juce_recommended_config_flags…), no module
    for m in $(tr -d '\r' <"$header" | sed -n 's/^ *linuxPackages: *//p' | tr ',' ' '); do deps+=("pkgconfig $m"); done
    for l in $(tr -d '\r' <"$header" | sed -n 's/^ *linuxLibs: *//p' | tr ',' ' '); do deps+=("library $l"); done
  done < <(cmake_text | grep -oE 'juce::juce_[a-z_]+' | sed 's/juce:://' | sort -u)
fi

# Tools: every row of the table, and each one the test sources look up or
# start by name, so a new one without a row is still checked.
while read -r name; do deps+=("tool $name"); done < <(awk '$1 == "tool" { print $2 }' <<<"$TABLE")
while read -r name; do deps+=("tool $name"); done < <(
  cd "$ROOT" && grep -rhoE '(haveTool|haveCommand) \("[A-Za-z0-9_.+-]+"|(runProgram|run) \(\{ "[A-Za-z0-9_.+-]+"|command -v [A-Za-z0-9_.+-]+' tests 2>/dev/null |
    sed -E 's/.*[("] ?"?([A-Za-z0-9_.+-]+)"?$/\1/; s/^command -v //' | sort -u)
while read -r name; do deps+=("python $name"); done < <(awk '$1 == "python" { print $2 }' <<<"$TABLE")

# The file a dependency is found as, for dpkg -S where the table has no row.
found_file() {
  local kind="$1" name="$2"
  case "$kind" in
    pkgconfig) pkg-config --path "$name" 2>/dev/null ;;
    tool | program) command -v "$name" 2>/dev/null ;;
    library) for d in /usr/lib/x86_64-linux-gnu /usr/lib /lib/x86_64-linux-gnu; do
        [ -e "$d/lib$name.so" ] && { echo "$d/lib$name.so"; return; }
      done ;;
  esac
  return 0
}

checked=0
declare -A seen=()
for dep in "${deps[@]}"; do
  [ -n "${seen[$dep]:-}" ] && continue
  seen[$dep]=1
  checked=$((checked + 1))
  read -r kind name <<<"$dep"
  package="$(row "$kind" "$name")"
  if [ -z "$package" ]; then
    file="$(found_file "$kind" "$name" || true)"
    if [ -z "$file" ]; then
      problem "$kind $name: no row in this script's table and not found on this machine"
      continue
    fi
    # A file may be reached through a link (alternatives, merged /usr): ask for both.
    package="$(dpkg -S "$file" 2>/dev/null || dpkg -S "$(realpath "$file")" 2>/dev/null || true)"
    package="${package%%:*}"
    if [ -z "$package" ]; then
      problem "$kind $name: $file belongs to no Debian package"
      continue
    fi
  fi
  if ! listed "$package"; then
    problem "$kind $name: needs the package $package, which bootstrap.sh does not install"
  fi
done

if [ "$fail" -ne 0 ]; then
  echo "check-deps: add the packages above to scripts/bootstrap.sh (or a row here naming the listed package that brings them)" >&2
  exit 1
fi
echo "check-deps: $checked dependencies, each with a package bootstrap.sh installs"
