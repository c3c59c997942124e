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
  # OpenSSL: the installer download's digest check and the tests' TLS server
  # (libcurl4-openssl-dev only suggests it), whose certificate the openssl
  # tool makes at test time
  libssl-dev openssl
  libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev
  libgl-dev libwebkit2gtk-4.0-dev libgtk-3-dev
  # the plug-in host's capture of embedded editors
  libxdamage-dev libegl-dev libgles-dev
  librubberband-dev libsndfile1-dev
  # the script engine: Lua 5.4, with its C++ build (errors unwind our frames)
  liblua5.4-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  # the display tests and the program's own run under a virtual display
  xvfb xauth xdotool x11-utils imagemagick
  # the DAWproject schema check
  libxml2-utils
  # the zones the crash report's local time is checked against
  tzdata
  # archives the guarded zip unpacker is tested against
  zip
  fluidsynth fluid-soundfont-gm libfluidsynth-dev
  # real banks, stretch and conversion tools the sampler tests compare with
  timgm6mb-soundfont musescore-general-soundfont-small avldrums.lv2-soundfont opl3-soundfont
  rubberband-cli sox polyphone
  # the DX7 reference player (a DSSI plug-in) and the headers the FM tests host it with
  hexter dssi-dev ladspa-sdk
  midicsv python3-mido
  # curl: the update check, the installer download and the crash-report upload
  curl
  # eu-stack: the freeze watchdog's stack capture of a stalled message thread
  elfutils
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "bootstrap: all ${#PACKAGES[@]} packages present"
else
  echo "bootstrap: installing ${missing[*]}"
  # sudo drops most of the environment, DEBIAN_FRONTEND with it: pass it through
  # env so debconf never stops at a question on a terminal.
  APT=(env DEBIAN_FRONTEND=noninteractive apt-get)
  if [ "$(id -u)" -ne 0 ]; then
    APT=(sudo "${APT[@]}")
  fi
  "${APT[@]}" update -qq
  "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# fluidsynth is here only as the tests' reference synthesiser, but its package
# enables a user service that starts a synth daemon at every login.
if command -v systemctl >/dev/null 2>&1 && { [ -e /usr/lib/systemd/user/fluidsynth.service ] || [ -e /lib/systemd/user/fluidsynth.service ]; }; then
  # The query needs no rights (and sudo without a terminal could not ask for a
  # password): sudo only to change the setting.
  state="$(systemctl --global is-enabled fluidsynth.service 2>/dev/null || true)"
  if [ "$state" = "enabled" ]; then
    SYSTEMCTL=(systemctl)
    if [ "$(id -u)" -ne 0 ]; then
      SYSTEMCTL=(sudo systemctl)
    fi
    if "${SYSTEMCTL[@]}" --global disable fluidsynth.service >/dev/null 2>&1; then
      echo "bootstrap: disabled the fluidsynth user service (it would start a synth daemon at every login)"
    else
      echo "bootstrap: could not disable the fluidsynth user service; it starts a synth daemon at every login" >&2
    fi
  elif [ -n "$state" ]; then
    echo "bootstrap: the fluidsynth user service is $state"
  else
    echo "bootstrap: could not tell whether the fluidsynth user service is enabled" >&2
  fi
fi
