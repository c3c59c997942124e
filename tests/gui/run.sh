#!/usr/bin/env bash
# Runs the desktop program as a person would and checks what it shows:
#   1. windowed: the main window comes up and is not blank (screenshot), the
#      window is closed, the program exits with 0 and has written
#      ~/.config/Zibro.settings with its state;
#   2. headless (no DISPLAY): it starts, SIGTERM ends it with 0, and the
#      settings file holds its state.
# In both the command server answers a ping, with or without a sound card.
# Each run has a fresh HOME. Without a display the whole script runs under
# xvfb-run. Screenshots and each run's output land in SHOTS_DIR.
#
#   tests/gui/run.sh [ZIBRO_BINARY [SHOTS_DIR]]
#       defaults: build-tests/Zibro and build-tests/gui-shots
#
# A new view is one more gui_view step: what to do in the window (xdotool's
# arguments), then the screenshot and its checks.
# No -e: a failed check is counted and the later steps still run.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
app="$(realpath -m "${1:-$root/build-tests/Zibro}")"
shots="$(realpath -m "${2:-$(dirname "$app")/gui-shots}")"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$app" "$shots"
fi

source "$here/lib.sh"
gui_setup "$app" "$shots"
echo "gui: $app on display $DISPLAY, screenshots in $shots"

# 1. Windowed.
port="$(gui_free_port)"
gui_start windowed ZIBRO_COMMAND_PORT="$port"
if gui_wait_window 180; then
  gui_ping "$port" 60
  gui_view splash
  sleep 3 # the splash holds for 1.5 s, then fades
  gui_view main-window
  # The main editor: a left click on the master strip (the top 30 pixels of the
  # left column, right under the 28-pixel title bar) selects the master, which lights the strip.
  gui_view editor-master-selected mousemove --window "$GUI_WIN" 20 42 click 1
  # Shift with the wheel over the piano roll scrolls it sideways; the ruler follows the shared scroll.
  gui_view piano-roll-scrolled mousemove --window "$GUI_WIN" 700 400 keydown shift click --repeat 12 --delay 30 5 keyup shift
  # The bottom icon row at the lower left of the piano roll (the window at its
  # default 1520 x 920, title bar included): 26-pixel buttons 28 apart, the
  # first centred at x 237, all at y 813. Each group button opens its sub-row
  # above the row; the next one replaces it.
  row_y=813
  row_x() { echo $((237 + 28 * $1)); }
  gui_view subrow-snap mousemove --window "$GUI_WIN" "$(row_x 0)" $row_y click 1
  gui_view subrow-tempo mousemove --window "$GUI_WIN" "$(row_x 1)" $row_y click 1
  gui_view subrow-tuning mousemove --window "$GUI_WIN" "$(row_x 2)" $row_y click 1
  # The metronome group button also switches the click track on.
  gui_view subrow-metronome mousemove --window "$GUI_WIN" "$(row_x 3)" $row_y click 1
  gui_view subrow-view mousemove --window "$GUI_WIN" "$(row_x 4)" $row_y click 1
  gui_view subrow-audio-record mousemove --window "$GUI_WIN" "$(row_x 7)" $row_y click 1
  # Record MIDI opens its own row; switched off again it closes it, and the click track goes off.
  gui_view subrow-midi-record mousemove --window "$GUI_WIN" "$(row_x 6)" $row_y click 1
  gui_view subrow-closed mousemove --window "$GUI_WIN" "$(row_x 6)" $row_y click 1 \
    mousemove --window "$GUI_WIN" "$(row_x 3)" $row_y click 1
  # The logo in the middle of the title bar opens the about popover.
  width="$(gui_window_width)"
  gui_view about-popover mousemove --window "$GUI_WIN" $((${width:-0} / 2)) 14 click 1
  gui_close_window 60
else
  gui_signal KILL 10
fi
gui_expect_exit 0
gui_expect_settings

# 2. Headless, ended by SIGTERM.
port="$(gui_free_port)"
gui_start headless -u DISPLAY ZIBRO_COMMAND_PORT="$port"
gui_ping "$port" 180
if gui_wait_log "=== Desktop program started" 180; then
  sleep 2 # let it settle into its message loop
fi
gui_signal TERM 60
gui_expect_exit 0
gui_expect_settings

gui_summary
