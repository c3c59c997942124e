#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Zibro need.
# Idempotent: packages already installed are skipped, and on a warm machine
# nothing is fetched at all.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config ccache git
  juce-modules-source
  libflac-dev libvorbis-dev libogg-dev zlib1g-dev
  libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev
  libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
  libgl-dev libwebkit2gtk-4.0-dev libgtk-3-dev
  # the plug-in host's capture of embedded editors
  libxdamage-dev libegl-dev libgles-dev
  librubberband-dev libsndfile1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xdotool x11-utils imagemagick
  fluidsynth fluid-soundfont-gm libfluidsynth-dev
  # real banks, stretch and conversion tools the sampler tests compare with
  timgm6mb-soundfont musescore-general-soundfont-small avldrums.lv2-soundfont opl3-soundfont
  rubberband-cli sox polyphone xauth
  hexter dssi-dev ladspa-sdk
  midicsv python3-mido
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "bootstrap: installing ${missing[*]}"
# sudo drops most of the environment, DEBIAN_FRONTEND with it: pass it through
# env so debconf never stops at a question on a terminal.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then
  APT=(sudo "${APT[@]}")
fi
"${APT[@]}" update -qq
"${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
