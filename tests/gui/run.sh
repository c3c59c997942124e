#!/usr/bin/env bash
# Runs the desktop program as a person would and checks what it shows:
#   1. windowed: the main window comes up and is not blank (screenshot), the
#      window is closed, the program exits with 0 and has written
#      ~/.config/Zibro.settings with its state;
#   2. headless (no DISPLAY): it starts, SIGTERM ends it with 0, and the
#      settings file holds its state;
#   3. after a crash: a crash log left from an earlier run is offered in a
#      prompt over the editor 4 s after the window opens, which by then
#      draws through OpenGL (Mesa under Xvfb).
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

# 1. Windowed, on software rendering: under Mesa's software GL a repaint now
# and then is not drawn until the next one, which would fail a step that
# waits for one change (the OpenGL path is photographed in run 3).
port="$(gui_free_port)"
gui_start windowed ZIBRO_COMMAND_PORT="$port" ZIBRO_NO_OPENGL=1
if gui_wait_window 180; then
  gui_ping "$port" 60
  gui_view splash
  sleep 3 # the splash holds for 1.5 s, then fades
  gui_view main-window
  # The window keeps the program's name and carries its X11 class.
  title="$(xdotool getwindowname "$GUI_WIN" 2>/dev/null || true)"
  class="$(xprop -id "$GUI_WIN" WM_CLASS 2>/dev/null || true)"
  if [ "$title" = Zibro ] && [ "$class" = 'WM_CLASS(STRING) = "Zibro", "Zibro"' ]; then
    gui_pass "window-name: titled and classed Zibro"
  else
    gui_fail "window-name: titled \"$title\", $class"
  fi
  # Eight notes on the selected track, velocities rising from 20 to 125, made
  # by command: the velocity lane under the piano roll draws a bar per note,
  # as high as its velocity, on the editor's next tick (no relayout needed).
  notes=""
  for k in 0 1 2 3 4 5 6 7; do
    notes="$notes${notes:+,}{\"midiNote\":$((60 + k % 3 * 4)),\"startBeat\":$k,\"lengthBeats\":0.75,\"velocity\":$((20 + 15 * k))}"
  done
  gui_command "$port" "{\"method\":\"create_notes\",\"params\":{\"notes\":[$notes]},\"id\":2}" >"$shots/velocity-lane-bars.reply"
  gui_view velocity-lane-bars sleep 0.5
  gui_expect_change velocity-lane-bars "$shots/main-window.png" "$shots/velocity-lane-bars.png"
  # Pointer editing in the lane panel (its body starts at window x 280, right
  # of its 60-pixel header; a beat has the x it has in the roll, so beat 0 at
  # x 222 lies under the header; the velocity lane spans y 740 to 819, above the
  # device panel's 80 pixels; the chip
  # row lies under it): a press on the first bar shown (the note at beat 1,
  # velocity 35, x 276 to 316) and a drag up paints the note's velocity, so
  # the bar grows to the lane's top.
  gui_view velocity-lane-drag mousemove --window "$GUI_WIN" 300 815 mousedown 1 \
    mousemove --window "$GUI_WIN" 300 790 sleep 0.1 mousemove --window "$GUI_WIN" 300 746 sleep 0.1 mouseup 1
  # The "Mod" chip adds the modulation lane under the velocity lane; the panel
  # grows upwards by one lane, so the new lane takes y 740 to 819.
  gui_view mod-lane-added mousemove --window "$GUI_WIN" 237 830 click 1
  # A freehand stroke on it draws a curve; the header's close mark then folds
  # the lane (it holds points now) into its chip, giving the layout back.
  gui_view mod-lane-stroke mousemove --window "$GUI_WIN" 400 805 mousedown 1 \
    mousemove --window "$GUI_WIN" 500 780 sleep 0.05 mousemove --window "$GUI_WIN" 600 755 sleep 0.05 \
    mousemove --window "$GUI_WIN" 700 770 sleep 0.05 mousemove --window "$GUI_WIN" 800 800 sleep 0.1 mouseup 1
  gui_view mod-lane-folded mousemove --window "$GUI_WIN" 271 748 click 1
  # The toolbar follows the selection, the tuning and the track (the notes'
  # track is still the selected one): most of the eight notes boxed bring
  # the note transforms and the harmony tools; 12-TET hides the circle, JI
  # chord, lattice and harmony buttons; a singing track shows the vocal pitch
  # tools (the track gets its sound font back, so the later steps find the
  # layout they expect). The notes are then cut into two clips at beat 4 for
  # the arranger further down.
  gui_view toolbar-notes-selected mousemove --window "$GUI_WIN" 290 210 mousedown 1 \
    mousemove --window "$GUI_WIN" 500 360 mousemove --window "$GUI_WIN" 700 480 sleep 0.1 mouseup 1 sleep 0.5
  # The layout at a small size (900 x 560) and a large one (1600 x 1000),
  # with the fullest toolbar (the boxed notes): at the small size the toolbar
  # wraps into a second row rather than reach over the track column, the
  # bottom row's groups show their texts whole, and the chord menu opened low
  # in the roll opens upwards, above the bottom row
  # (tests/standalone/ProgramEditorLayoutTest.cpp checks the bounds of every
  # control at both sizes). The window then gets its place and size back.
  eval "$(xdotool getwindowgeometry --shell "$GUI_WIN" | sed -n 's/^\([XY]\)=/win_\1=/p')"
  win_w="$(gui_window_width)"
  win_h="$(xdotool getwindowgeometry --shell "$GUI_WIN" 2>/dev/null | sed -n 's/^HEIGHT=//p')"
  gui_view layout-900x560 windowmove --sync "$GUI_WIN" 0 0 windowsize --sync "$GUI_WIN" 900 560 sleep 0.8
  for group in tuning metronome; do
    gui_command "$port" "{\"method\":\"set_bottom_bar_group\",\"params\":{\"group\":\"$group\"},\"id\":3}" >/dev/null
    gui_view "layout-900x560-$group" sleep 0.5
  done
  gui_command "$port" '{"method":"set_bottom_bar_group","params":{"group":"none"},"id":3}' >/dev/null
  gui_view layout-900x560-chord-menu-low mousemove --window "$GUI_WIN" 600 410 click 3 sleep 0.6
  gui_view layout-900x560-chord-menu-closed key Escape sleep 0.4
  gui_view layout-1600x1000 windowsize --sync "$GUI_WIN" 1600 1000 sleep 0.8
  gui_view layout-restored windowsize --sync "$GUI_WIN" "${win_w:-1520}" "${win_h:-920}" \
    windowmove --sync "$GUI_WIN" "${win_X:-40}" "${win_Y:-40}" sleep 0.8
  # The two tuning dialogs over the boxed notes, opened from the harmony group
  # at the toolbar's left end (Perfect Harmony at window x 558, Root Path
  # Tune at x 586, y 107): each previews its result on the notes at once;
  # its Cancel button (at the panel's foot) gives the notes back as they were.
  gui_view perfect-harmony-dialog mousemove --window "$GUI_WIN" 558 107 click 1 sleep 1.0
  gui_expect_change perfect-harmony-dialog "$shots/toolbar-notes-selected.png" "$shots/perfect-harmony-dialog.png"
  gui_view perfect-harmony-closed mousemove --window "$GUI_WIN" 1391 661 click 1 sleep 0.5
  gui_view root-path-tune-dialog mousemove --window "$GUI_WIN" 586 107 click 1 sleep 1.0
  gui_expect_change root-path-tune-dialog "$shots/perfect-harmony-closed.png" "$shots/root-path-tune-dialog.png"
  # This one previews on Apply: the report lines fill in; Cancel closes it.
  gui_view root-path-tune-preview mousemove --window "$GUI_WIN" 1231 621 click 1 sleep 1.5
  gui_expect_change root-path-tune-preview "$shots/root-path-tune-dialog.png" "$shots/root-path-tune-preview.png"
  gui_view root-path-tune-closed mousemove --window "$GUI_WIN" 1391 621 click 1 sleep 0.5
  gui_expect_change root-path-tune-closed "$shots/root-path-tune-preview.png" "$shots/root-path-tune-closed.png"
  gui_command "$port" '{"method":"set_tuning","params":{"twelveTetOnly":1},"id":4}' >"$shots/toolbar-12tet.reply"
  gui_view toolbar-12tet sleep 0.5
  gui_command "$port" '{"method":"set_tuning","params":{"twelveTetOnly":0},"id":5}' >/dev/null
  gui_command "$port" '{"method":"set_track_instrument","params":{"synthType":"utau"},"id":6}' >"$shots/toolbar-vocal-track.reply"
  gui_view toolbar-vocal-track sleep 0.5
  gui_command "$port" '{"method":"set_track_instrument","params":{"synthType":"soundfont"},"id":7}' >/dev/null
  # The per-chord overlay over a chord made for it (C E G at beat 10, two
  # beats long; the boxed notes hold no chord): a panel by the chord and the
  # "Apply All"/"Cancel" bar (the reply says how many chords); cancelled at
  # once, which leaves the notes as they were, and the chord is deleted
  # again, so the later steps find the eight notes alone, boxed.
  reply="$(gui_command "$port" '{"method":"create_notes","params":{"notes":[{"midiNote":60,"startBeat":10,"lengthBeats":2},{"midiNote":64,"startBeat":10,"lengthBeats":2},{"midiNote":67,"startBeat":10,"lengthBeats":2}]},"id":9}')"
  chord_ids="$(grep -o 'noteIds[^]]*' <<<"$reply" | grep -o '[0-9][0-9]*' | paste -sd, -)"
  gui_view per-chord-before sleep 0.5
  gui_command "$port" "{\"method\":\"open_per_chord_transform\",\"params\":{\"kind\":\"voicing\",\"noteIds\":[${chord_ids}]},\"id\":9}" >"$shots/per-chord-overlay.reply"
  gui_view per-chord-overlay sleep 0.5
  gui_expect_change per-chord-overlay "$shots/per-chord-before.png" "$shots/per-chord-overlay.png"
  gui_command "$port" '{"method":"per_chord_cancel","id":10}' >/dev/null
  for id in ${chord_ids//,/ }; do
    gui_command "$port" "{\"method\":\"delete_note\",\"params\":{\"noteId\":$id},\"id\":10}" >/dev/null
  done
  # The eight notes boxed again, as the toolbar steps had them.
  gui_view per-chord-closed mousemove --window "$GUI_WIN" 290 210 mousedown 1 \
    mousemove --window "$GUI_WIN" 500 360 mousemove --window "$GUI_WIN" 700 480 sleep 0.1 mouseup 1 sleep 0.5
  # The harmonic lattice over the editor: the eight notes placed by their
  # ratios; hidden again so the later steps find the layout they expect.
  gui_command "$port" '{"method":"set_lattice_view","params":{"visible":true},"id":11}' >"$shots/lattice-window.reply"
  gui_view lattice-window sleep 0.8
  gui_expect_change lattice-window "$shots/toolbar-vocal-track.png" "$shots/lattice-window.png"
  gui_command "$port" '{"method":"set_lattice_view","params":{"visible":false},"id":12}' >/dev/null
  sleep 0.3
  gui_command "$port" '{"method":"cut_midi_to_clips","params":{"beat":4},"id":8}' >"$shots/toolbar-arranger.reply"
  # The main editor: a left click on the master strip (the top 30 pixels of the
  # left column, right under the 28-pixel title bar) selects the master, which lights the strip.
  gui_view editor-master-selected mousemove --window "$GUI_WIN" 20 42 click 1
  # A left drag over empty space of the piano roll draws the selection box; the
  # shot is taken with the button still held, the release ends the box.
  gui_view piano-roll-box-drag mousemove --window "$GUI_WIN" 560 330 mousedown 1 \
    mousemove --window "$GUI_WIN" 640 380 mousemove --window "$GUI_WIN" 760 470
  gui_view piano-roll-box-released mousemove --window "$GUI_WIN" 762 472 sleep 0.3 mouseup 1
  # The pen (the pencil in the tool row, window x 1201, y 72) on empty space
  # above the notes (54 px a beat from x 222, 27-pixel rows, C5 at y 92: the
  # roll starts with middle C at its centre, and the device panel under it
  # leaves it 80 pixels shorter, so the rows lie 40 pixels higher than the
  # roll's full height would put them):
  # a press in the C5 row at beat 3, then a path down through C4 (y 416) at
  # beat 3, up through E4 (y 307) at beat 4 and down through G#4 (y 200) at
  # beat 5. The shot, with the button held, shows the pending note's box in
  # the C5 row; the release makes the note and the pointer (x 1144) is
  # picked again. (The three notes crossed on the way show no anchors here.)
  gui_view piano-roll-pen-anchors mousemove --window "$GUI_WIN" 1201 72 click 1 \
    mousemove --window "$GUI_WIN" 395 92 mousedown 1 sleep 0.05 \
    mousemove --window "$GUI_WIN" 395 260 sleep 0.05 mousemove --window "$GUI_WIN" 395 416 sleep 0.05 \
    mousemove --window "$GUI_WIN" 450 416 sleep 0.05 mousemove --window "$GUI_WIN" 450 307 sleep 0.05 \
    mousemove --window "$GUI_WIN" 505 307 sleep 0.05 mousemove --window "$GUI_WIN" 505 200 sleep 0.05 \
    mousemove --window "$GUI_WIN" 600 200 sleep 0.3
  gui_view piano-roll-pen-linked mouseup 1 sleep 0.3 mousemove --window "$GUI_WIN" 1144 72 click 1 \
    mousemove --window "$GUI_WIN" 700 600 sleep 0.3
  gui_expect_change piano-roll-pen-linked "$shots/piano-roll-pen-anchors.png" "$shots/piano-roll-pen-linked.png"
  # A C4 at beat 9 and a G4 at beat 11, the G linked to the C (3/2): a double
  # click half-way along their link line (beats 9.5 and 11.5 are x 735 and
  # 843; C4 lies at y 416, G4 at y 227) opens the ratio field over the link
  # with its ratio; Escape closes it and leaves the link as it was.
  reply="$(gui_command "$port" '{"method":"create_notes","params":{"notes":[{"midiNote":60,"startBeat":9,"lengthBeats":1},{"midiNote":67,"startBeat":11,"lengthBeats":1}]},"id":11}')"
  echo "$reply" >"$shots/piano-roll-ratio-field.reply"
  read -r low high < <(grep -o 'noteIds[^]]*' <<<"$reply" | grep -o '[0-9][0-9]*' | tr '\n' ' ')
  gui_command "$port" "{\"method\":\"create_link\",\"params\":{\"slaveNoteId\":${high:--1},\"masterNoteId\":${low:--1}},\"id\":12}" >>"$shots/piano-roll-ratio-field.reply"
  notes_before="$(gui_command "$port" '{"method":"get_notes","id":13}')"
  gui_view piano-roll-ratio-field sleep 0.5 mousemove --window "$GUI_WIN" 789 321 click --repeat 2 --delay 80 1 sleep 0.3
  gui_view piano-roll-ratio-field-closed key Escape sleep 0.3 mousemove --window "$GUI_WIN" 700 600
  # The double click made no note under the link (and so the list is as it was).
  if [ "$(gui_command "$port" '{"method":"get_notes","id":13}')" = "$notes_before" ]; then
    gui_pass "piano-roll-ratio-field: the double click changed no note"
  else
    gui_fail "piano-roll-ratio-field: the notes changed under the double click"
  fi
  # The wheel over the piano roll zooms it in time around the mouse (Shift
  # would zoom the rows); the ruler takes the new beat width and scroll.
  gui_view piano-roll-zoomed mousemove --window "$GUI_WIN" 700 400 click --repeat 3 --delay 60 4 sleep 0.3
  gui_expect_change piano-roll-zoomed "$shots/piano-roll-pen-linked.png" "$shots/piano-roll-zoomed.png"
  # The bottom icon row at the lower left of the piano roll (the window at its
  # default 1520 x 920, title bar included): 26-pixel buttons 28 apart, the
  # first centred at x 237, all at y 713, above the lane panel (the velocity
  # lane and the 20-pixel quick-add chip row) and the device panel's 80
  # pixels under it. Each group button opens its sub-row above the row; the
  # next one replaces it.
  row_y=713
  ARR_CLIP_X=450 ARR_EMPTY_X=900 ARR_LANE_Y=80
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
  # The arranger: the view group's first toggle (right above the bottom row's
  # first button) switches the view; its toolbar holds the clip tools only
  # while no clip is selected.
  gui_view toolbar-arranger mousemove --window "$GUI_WIN" "$(row_x 4)" $row_y click 1 sleep 0.3 \
    mousemove --window "$GUI_WIN" "$(row_x 0)" $((row_y - 26)) click 1 sleep 0.5
  # The arranger's two menus: a right press on the first clip of the notes'
  # track selects it and opens the clip menu (a MIDI clip: no Video or Audio
  # Warp sub-menu, the converts off, dissolve on); a right press on empty lane
  # space right of the clips opens the empty-area menu (no video helper beside
  # the program, so "Particle System" stays on). Escape closes each. (The trim
  # buttons show only with a video clip selected, which nothing here can make
  # yet: the ripple drag is photographed by the arranger's own tests.)
  gui_view arranger-clip-menu mousemove --window "$GUI_WIN" $ARR_CLIP_X $ARR_LANE_Y click 3 sleep 0.5
  gui_view arranger-clip-menu-closed key Escape sleep 0.3
  gui_view arranger-empty-menu mousemove --window "$GUI_WIN" $ARR_EMPTY_X $ARR_LANE_Y click 3 sleep 0.5
  gui_view arranger-empty-menu-closed key Escape sleep 0.3
  # The view commands: the bottom bar's tempo group opened by name, a picture
  # of the editor, a knob of the built-in skin written over a link planted at
  # its path (the link is replaced, its target kept), and the session graph
  # window, which the picture opens (its patch editor still paints nothing).
  gui_command "$port" '{"method":"set_bottom_bar_group","id":1,"params":{"group":"tempo"}}' >/dev/null
  gui_view subrow-tempo-by-command
  # New Project (the first icon of the track column's foot) over the edited
  # project asks first; its warning icon stays left of the title. Escape
  # (the dialog's Cancel) keeps the project.
  gui_view unsaved-changes-dialog mousemove --window "$GUI_WIN" 38 793 click 1 sleep 0.8
  gui_view unsaved-changes-kept key Escape sleep 0.5
  gui_command_picture cmd-screenshot-main "$port" \
    '{"method":"screenshot_editor","id":1,"params":{"window":"main","path":"'"$shots"'/cmd-screenshot-main.png"}}'
  echo "keep me" >"$shots/cmd-link-target.txt"
  rm -f "$shots/cmd-knob-probe.png"
  ln -s "$shots/cmd-link-target.txt" "$shots/cmd-knob-probe.png"
  gui_command_picture cmd-knob-probe "$port" \
    '{"method":"render_knob_probe","id":1,"params":{"value":0.7,"size":128,"path":"'"$shots"'/cmd-knob-probe.png"}}'
  if [ -L "$shots/cmd-knob-probe.png" ] || [ "$(cat "$shots/cmd-link-target.txt")" != "keep me" ]; then
    gui_fail "cmd-knob-probe: the picture was written through the link planted at its path"
  else
    gui_pass "cmd-knob-probe: the planted link was replaced, its target kept"
  fi
  gui_command_picture cmd-screenshot-session-graph "$port" \
    '{"method":"screenshot_editor","id":1,"params":{"window":"sessiongraph","path":"'"$shots"'/cmd-screenshot-session-graph.png"}}' blank-ok
  if xdotool search --onlyvisible --pid "$GUI_PID" --name '^Session Graph$' >/dev/null 2>&1; then
    gui_pass "cmd-screenshot-session-graph: the session graph window is open"
  else
    gui_fail "cmd-screenshot-session-graph: no session graph window after its picture"
  fi
  # The logo in the middle of the title bar opens the about popover. The
  # session graph window just opened lies over the main window's top left:
  # the main window is raised first, so the click meets its title bar.
  width="$(gui_window_width)"
  xdotool windowraise "$GUI_WIN" sleep 1
  gui_view about-popover mousemove --window "$GUI_WIN" $((${width:-0} / 2)) 14 click 1
  # The card holds the keyboard focus: Escape closes it, so the close click
  # below meets the main window alone. Where the display gave the focus to
  # another window, a press on the bar's empty left part closes it instead.
  xdotool key Escape sleep 0.5
  if xdotool search --onlyvisible --pid "$GUI_PID" --name '^About Zibro$' >/dev/null 2>&1; then
    xdotool mousemove --window "$GUI_WIN" $((${width:-0} / 4)) 14 click 1 sleep 0.5
  fi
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

# 3. After a crash.
plant_crash_log() {
  local crashes="$1/.local/state/Zibro/crashes"
  mkdir -p "$crashes"
  printf 'Zibro crash report\nVersion: 0.5.2\nOS: Linux\nFormat: Standalone\n\nStack:\n#0 main\n' \
    >"$crashes/crash_20260101_120000_SIGSEGV.log"
}
port="$(gui_free_port)"
# Under the address sanitizer, Mesa's software GL driver stays loaded to the
# end, so the leak check can name its one-time allocations for their
# suppression (unloaded when the display closes, they have no name).
gl_env=()
swrast=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
if ldd "$GUI_APP" 2>/dev/null | grep -q libasan && [ -e "$swrast" ]; then
  gl_env=(LD_PRELOAD="$swrast" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
fi
GUI_BEFORE_START=plant_crash_log gui_start crash-prompt ZIBRO_COMMAND_PORT="$port" "${gl_env[@]}"
if gui_wait_window 180; then
  gui_wait_log "OpenGL context attached" 60
  sleep 6 # the crash check runs 4 s after the editor is built
  gui_view crash-prompt
  gui_close_window 60
else
  gui_signal KILL 10
fi
gui_expect_exit 0

# 4. The arranger's media drops in flight: an audio file and a video over the
# new-track lane, which turns hot in the file's accent with a ghost clip at
# the pointer's beat, and the audio preview clip on a lane. A file drag needs
# a drag source on the desktop, which this display has none of, so the
# arranger's own drop screenshots draw the drag on this display.
# The pictures come from the arranger's test binary: the one CTest names, else
# the test build beside the program or in the checkout's build-tests/; the
# programs' own build (scripts/build.sh) has none, and the step is skipped.
arranger_tests="${ZIBRO_ARRANGER_TESTS:-}"
if [ -z "$arranger_tests" ]; then
  for candidate in "$(dirname "$app")/tests/arranger/test_arranger" "$root/build-tests/tests/arranger/test_arranger"; do
    if [ -x "$candidate" ]; then
      arranger_tests="$candidate"
      break
    fi
  done
fi
if [ -z "$arranger_tests" ]; then
  echo "gui: drop-lane skipped: no arranger test binary beside $app or in $root/build-tests (./scripts/test.sh builds it; ZIBRO_ARRANGER_TESTS names another)"
elif [ ! -x "$arranger_tests" ]; then
  gui_fail "drop-lane: $arranger_tests is missing"
elif ! ZIBRO_ARRANGER_SHOTS="$shots" "$arranger_tests" --gtest_filter='MediaDropScreenshots.*' \
  >"$shots/drop-lane.log" 2>&1; then
  gui_fail "drop-lane: the arranger's drop screenshots failed (see $shots/drop-lane.log)"
else
  for name in drop-lane-hot-audio drop-lane-hot-video drop-preview-on-lane; do
    read -r stddev colours <<<"$(gui_picture_spread "$shots/$name.png" || true)"
    if awk -v s="${stddev:-0}" -v c="${colours:-0}" -v ms="$GUI_MIN_STDDEV" -v mc="$GUI_MIN_COLOURS" \
      'BEGIN { exit !(s > ms && c > mc) }'; then
      gui_pass "$name: $shots/$name.png shows the drag (standard deviation $stddev, $colours colours)"
    else
      gui_fail "$name: $shots/$name.png looks blank (standard deviation ${stddev:-?}, ${colours:-?} colours)"
    fi
  done
fi

# 5. The keyboard shortcuts of the program as it starts: the tool keys, Space,
# Ctrl+Z and Ctrl+Shift+Z on a note drawn with the pen, Delete (keys.sh).
source "$here/keys.sh"
gui_keys_run

# 6. The project library by mouse and keys (library.sh).
source "$here/library.sh"
gui_library_run

# 7. The file commands' popups, the audio export dialog and the side browser
# panel, each opened from the toolbar and closed again (files.sh).
source "$here/files.sh"
gui_files_run

# 8. The settings window from the toolbar (settings.sh).
source "$here/settings.sh"
gui_settings_run

# 9. The preset browser on the settings window's Harmony tab, over one saved
# user preset (presets.sh).
source "$here/presets.sh"
gui_presets_run

# 9b. The settings window's Keys, Plugins, Scripts and About tabs: a key
# captured and let go, a rescan, the scripts and the credits (settings_tabs.sh).
source "$here/settings_tabs.sh"
gui_settings_tabs_run

# 9c. The settings window's MIDI, Audio, System and Theme tabs, each opened
# from the tab column (settings_system.sh).
source "$here/settings_system.sh"
gui_settings_system_run

# 10. The instrument browser opened from a track's row, a bank chosen in it
# with the mouse, closed with Escape: the silent track then sounds
# (instrument_browser.sh).
source "$here/instrument_browser.sh"
gui_instrument_browser_run

# 10b. The instrument browser's bank page and a search with results
# (instrument_pages.sh).
source "$here/instrument_pages.sh"
gui_instrument_pages_run

# 10c. The instrument browser's FM page with its keyboard and its DiffSinger
# page, each chosen in its sidebar (instrument_voices.sh).
source "$here/instrument_voices.sh"
gui_instrument_voices_run

# 10d. The chord panel's template list and the circle of fifths, each shown
# by its key (chord_views.sh).
source "$here/chord_views.sh"
gui_chord_views_run

# 10d'. The chord window listing the suggestions for boxed notes, then the
# JI chord window beside it (chord_suggestions.sh).
source "$here/chord_suggestions.sh"
gui_chord_suggestions_run

# 10e. The strum and the arpeggio dialog from the toolbar over boxed notes,
# each previewing at once and cancelled (transforms.sh).
source "$here/transforms.sh"
gui_transforms_run

# 10f. The voicing spread dialog from the toolbar over three boxed chords,
# previewing at once and cancelled, and the per-chord overlay over the same
# chords (voicing_spread.sh; it uses transforms.sh's check of the notes).
source "$here/voicing_spread.sh"
gui_voicing_spread_run

# 11. A track dragged onto the aux drop zone and released there (drops.sh).
source "$here/drops.sh"
gui_drops_run

# 11b. The generative (in its three modes), humanize, riff machine and
# Euclidean dialogs over boxed notes, each previewing at once and cancelled
# (note_draw_dialogs.sh).
source "$here/note_draw_dialogs.sh"
gui_note_draw_dialogs_run

# 12. The hint bar: the context hint of three boxed notes, then a toolbar
# button's hover hint (hints.sh).
source "$here/hints.sh"
gui_hints_run

# 13. The device panel: an empty chain's "+" column, two effects added by
# command, the effect browser opened from a column (device_panel.sh).
source "$here/device_panel.sh"
gui_device_panel_run

gui_summary
