# The hint bar at the lower right of the piano roll (sourced by run.sh, which
# runs gui_hints_run as one run of its own): three notes made by command
# (C4, E4 and G4 at beat 1) and boxed with the pointer show the context
# hint, their chord named ("Cmaj (3 notes)") before the pointer tool's
# gestures; the pointer resting on the Perfect Harmony button then shows its
# hover hint in the bar instead. Each picture is compared with the one
# before it.

# The window at its default 1520 x 920, title bar included: beat 0 of the
# roll at x 222, 54 pixels a beat; C4 at y 416, E4 at y 307, G4 at y 227
# (see run.sh). With notes selected the harmony group sits at the toolbar's
# left end, Perfect Harmony at x 558, y 107.
hints_box_from="250 190" hints_box_to="400 440" hints_button="558 107"

gui_hints_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor hints "$port" || return
  gui_command "$port" '{"method":"create_notes","params":{"notes":[{"midiNote":60,"startBeat":1,"lengthBeats":0.75},{"midiNote":64,"startBeat":1,"lengthBeats":0.75},{"midiNote":67,"startBeat":1,"lengthBeats":0.75}]},"id":2}' >"$GUI_SHOTS/hints-start.reply"
  gui_view hints-start sleep 0.5

  # shellcheck disable=SC2086
  gui_view hints-context-selection mousemove --window "$GUI_WIN" $hints_box_from mousedown 1 \
    mousemove --window "$GUI_WIN" 320 290 sleep 0.05 mousemove --window "$GUI_WIN" $hints_box_to sleep 0.1 mouseup 1 \
    sleep 0.3 mousemove --window "$GUI_WIN" 900 600 sleep 0.5
  gui_expect_change hints-context-selection "$GUI_SHOTS/hints-start.png" "$GUI_SHOTS/hints-context-selection.png"

  # shellcheck disable=SC2086
  gui_view hints-toolbar-hover mousemove --window "$GUI_WIN" $hints_button sleep 0.6
  gui_expect_change hints-toolbar-hover "$GUI_SHOTS/hints-context-selection.png" "$GUI_SHOTS/hints-toolbar-hover.png"

  gui_close_window 60
  gui_expect_exit 0
}
