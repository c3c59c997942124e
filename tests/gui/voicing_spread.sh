# The voicing spread dialog and the per-chord overlay over three chords
# (sourced by run.sh): three C-E-G chords of two beats made by command are
# boxed with the mouse, which brings the note transforms to the toolbar; a
# click on "Voicing Spread" (window x 1053, y 107) opens its dialog at the roll's top right and
# previews at once (the extra octave notes over each chord), Escape cancels
# it and the notes are as they were. Then the per-chord overlay opens by
# command on the same notes: a panel by each chord and the "Apply All" /
# "Cancel" bar; its cancel gives the notes back too.

gui_voicing_spread_run() {
  local port notes="" c k before
  port="$(gui_free_port)"
  gui_start_editor voicing-spread "$port" || return
  for c in 0 1 2; do
    for k in 0 4 7; do
      notes="$notes${notes:+,}{\"midiNote\":$((60 + k)),\"startBeat\":$((c * 2)),\"lengthBeats\":2}"
    done
  done
  gui_command "$port" "{\"method\":\"create_notes\",\"params\":{\"notes\":[$notes]},\"id\":61}" >"$GUI_SHOTS/voicing-notes.reply"
  gui_view voicing-notes sleep 0.5
  # The box spans the three rows (C4 at y 416, E4 at 307, G4 at 227; see run.sh).
  gui_view voicing-selected mousemove --window "$GUI_WIN" 290 210 mousedown 1 \
    mousemove --window "$GUI_WIN" 500 360 mousemove --window "$GUI_WIN" 800 520 sleep 0.1 mouseup 1 sleep 0.5
  before="$(gui_command "$port" '{"method":"get_notes","id":62}')"

  gui_view voicing-spread-dialog mousemove --window "$GUI_WIN" 1053 107 click 1 sleep 1
  gui_expect_change voicing-spread-dialog "$GUI_SHOTS/voicing-selected.png" "$GUI_SHOTS/voicing-spread-dialog.png"
  gui_view voicing-spread-cancelled mousemove --window "$GUI_WIN" 700 650 key Escape sleep 0.5
  gui_expect_change voicing-spread-cancelled "$GUI_SHOTS/voicing-spread-dialog.png" "$GUI_SHOTS/voicing-spread-cancelled.png"
  gui_transforms_notes_back voicing-spread-cancelled "$port" "$before"

  gui_command "$port" '{"method":"open_per_chord_transform","params":{"kind":"voicing"},"id":63}' >"$GUI_SHOTS/per-chord-three-chords.reply"
  if grep -q '"groupCount": *3' "$GUI_SHOTS/per-chord-three-chords.reply"; then
    gui_pass "per-chord-three-chords: three chord groups"
  else
    gui_fail "per-chord-three-chords: expected three groups ($(head -c 300 "$GUI_SHOTS/per-chord-three-chords.reply"))"
  fi
  gui_view per-chord-three-chords sleep 0.6
  gui_expect_change per-chord-three-chords "$GUI_SHOTS/voicing-spread-cancelled.png" "$GUI_SHOTS/per-chord-three-chords.png"
  gui_command "$port" '{"method":"per_chord_cancel","id":64}' >/dev/null
  sleep 0.4
  gui_transforms_notes_back per-chord-cancelled "$port" "$before"

  gui_close_window 60
  gui_expect_exit 0
}
