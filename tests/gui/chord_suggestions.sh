# The chord window over selected notes and the JI chord window (sourced by
# run.sh, which runs gui_chord_suggestions_run as one run of its own): C4, E4
# and G4 made by command and boxed with the pointer, the chord panel's key
# (C) opens the chord window listing the suggestions for them; then
# "set_ji_chord_view" opens the JI chord window beside it over the same
# selection. Each picture is compared with the one before it.

# The boxing gesture of hints.sh: the window at its default 1520 x 920.
chord_suggestions_box_from="250 190" chord_suggestions_box_to="400 440"

gui_chord_suggestions_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor chord-suggestions "$port" || return
  gui_command "$port" '{"method":"create_notes","params":{"notes":[{"midiNote":60,"startBeat":1,"lengthBeats":0.75},{"midiNote":64,"startBeat":1,"lengthBeats":0.75},{"midiNote":67,"startBeat":1,"lengthBeats":0.75}]},"id":2}' >"$GUI_SHOTS/chord-suggestions-start.reply"
  # shellcheck disable=SC2086
  gui_view chord-suggestions-start mousemove --window "$GUI_WIN" $chord_suggestions_box_from mousedown 1 \
    mousemove --window "$GUI_WIN" 320 290 sleep 0.05 mousemove --window "$GUI_WIN" $chord_suggestions_box_to sleep 0.1 \
    mouseup 1 sleep 0.3 mousemove --window "$GUI_WIN" 900 600 sleep 0.5

  xdotool windowfocus --sync "$GUI_WIN" 2>/dev/null || true
  gui_view chord-suggestions-window key c sleep 0.8
  gui_expect_change chord-suggestions-window "$GUI_SHOTS/chord-suggestions-start.png" \
    "$GUI_SHOTS/chord-suggestions-window.png"

  gui_command "$port" '{"method":"set_ji_chord_view","params":{"visible":true},"id":3}' \
    >"$GUI_SHOTS/ji-chord-window.reply"
  gui_view ji-chord-window sleep 0.8
  gui_expect_change ji-chord-window "$GUI_SHOTS/chord-suggestions-window.png" "$GUI_SHOTS/ji-chord-window.png"

  gui_close_window 60
  gui_expect_exit 0
}
