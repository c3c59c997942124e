# Shared settings for the build and test scripts (sourced, not run).
ZIBRO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${ZIBRO_JOBS:-$(nproc)}"

# ccache: JUCE uses __DATE__/__TIME__, and CI clones into a new folder each time.
export CCACHE_BASEDIR="$ZIBRO_ROOT"
export CCACHE_SLOPPINESS="time_macros"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# Debug info would otherwise tie every object to its build folder's path.
export CCACHE_NOHASHDIR=1

# configure_build <build-dir> [extra cmake args...]
configure_build() {
  local dir="$1"; shift
  cmake -S "$ZIBRO_ROOT" -B "$dir" -G Ninja "$@"
}
