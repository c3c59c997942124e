# The strum and the arpeggio dialog, each opened from the toolbar over boxed
# notes (sourced by run.sh): four C-E-G chords of two beats made by command
# are boxed with the mouse, which brings the note transforms to the
# toolbar; a click on "Strum" (window x 885, y 107) opens its dialog at the
# roll's top right and previews the strum on the notes at once, Escape
# (which the roll hands to the open dialog) cancels it and the notes are as
# they were; then "Arpeggio" (x 857) opens its dialog over the same notes,
# previews the broken chords, and its Cancel button (at the dialog's foot,
# 168 px left of its right edge: window x 1367, y 309) gives the notes back.

# Passes when get_notes answers as it did before the dialog opened.
gui_transforms_notes_back() {
  local name="$1" port="$2" before="$3" after
  after="$(gui_command "$port" '{"method":"get_notes","id":54}')"
  if [ -n "$before" ] && [ "${before#*result}" = "${after#*result}" ]; then
    gui_pass "$name: the notes are as they were"
  else
    gui_fail "$name: the notes changed (before: ${before:0:200}; after: ${after:0:200})"
  fi
}

gui_transforms_run() {
  local port notes="" c k before
  port="$(gui_free_port)"
  gui_start_editor transforms "$port" || return
  for c in 0 1 2 3; do
    for k in 0 4 7; do
      notes="$notes${notes:+,}{\"midiNote\":$((60 + k)),\"startBeat\":$((c * 2)),\"lengthBeats\":2}"
    done
  done
  gui_command "$port" "{\"method\":\"create_notes\",\"params\":{\"notes\":[$notes]},\"id\":51}" >"$GUI_SHOTS/transforms-notes.reply"
  gui_view transforms-notes sleep 0.5
  # The box spans the three rows (C4 at y 416, E4 at 307, G4 at 227; see run.sh).
  gui_view transforms-selected mousemove --window "$GUI_WIN" 290 210 mousedown 1 \
    mousemove --window "$GUI_WIN" 500 360 mousemove --window "$GUI_WIN" 900 520 sleep 0.1 mouseup 1 sleep 0.5
  before="$(gui_command "$port" '{"method":"get_notes","id":52}')"

  gui_view strum-dialog mousemove --window "$GUI_WIN" 885 107 click 1 sleep 1
  gui_expect_change strum-dialog "$GUI_SHOTS/transforms-selected.png" "$GUI_SHOTS/strum-dialog.png"
  if gui_command "$port" '{"method":"create_note","params":{"midiNote":50},"id":53}' | grep -q 'transform dialog is open'; then
    gui_pass "strum-dialog: note edits by command wait while the dialog is open"
  else
    gui_fail "strum-dialog: a note edit by command should be refused while the dialog is open"
  fi
  gui_view strum-cancelled mousemove --window "$GUI_WIN" 700 650 key Escape sleep 0.5
  gui_expect_change strum-cancelled "$GUI_SHOTS/strum-dialog.png" "$GUI_SHOTS/strum-cancelled.png"
  gui_transforms_notes_back strum-cancelled "$port" "$before"

  gui_view arpeggio-dialog mousemove --window "$GUI_WIN" 857 107 click 1 sleep 1
  gui_expect_change arpeggio-dialog "$GUI_SHOTS/strum-cancelled.png" "$GUI_SHOTS/arpeggio-dialog.png"
  gui_view arpeggio-cancelled mousemove --window "$GUI_WIN" 1367 309 click 1 sleep 0.5
  gui_expect_change arpeggio-cancelled "$GUI_SHOTS/arpeggio-dialog.png" "$GUI_SHOTS/arpeggio-cancelled.png"
  gui_transforms_notes_back arpeggio-cancelled "$port" "$before"

  gui_close_window 60
  gui_expect_exit 0
}
