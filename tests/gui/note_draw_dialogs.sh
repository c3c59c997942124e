# The generative, humanize, riff machine and Euclidean dialogs, each opened
# over boxed notes (sourced by run.sh): four C-E-G chords of two beats made
# by command are boxed with the mouse; "Humanize" (toolbar x 913, y 107)
# opens its dialog, which loosens the notes at once, and Escape (handed by
# the roll to the open dialog) cancels it. "Generative" (x 941) opens in its
# Harmonic mode, each note's harmonics drawn above it; its "Euclidean" and
# "Stochastic" mode buttons (the dialog's first row, window x 1403 and 1465,
# y 115) show their own rows and previews; Escape cancels. The "More
# Transforms" menu (x 1081) opens the riff machine (its fifth item, window
# y 203) and the Euclidean dialog (its seventh, y 239), each previewing at
# once and cancelled by Escape. After every cancel the notes are as they
# were.

# The check that the notes are as they were is the strum step's.
[ "$(type -t gui_transforms_notes_back)" = function ] || source "$(dirname "${BASH_SOURCE[0]}")/transforms.sh"

gui_note_draw_dialogs_run() {
  local port notes="" c k before
  port="$(gui_free_port)"
  gui_start_editor note-draw "$port" || return
  for c in 0 1 2 3; do
    for k in 0 4 7; do
      notes="$notes${notes:+,}{\"midiNote\":$((60 + k)),\"startBeat\":$((c * 2)),\"lengthBeats\":2}"
    done
  done
  gui_command "$port" "{\"method\":\"create_notes\",\"params\":{\"notes\":[$notes]},\"id\":61}" >"$GUI_SHOTS/note-draw-notes.reply"
  gui_view note-draw-notes sleep 0.5
  # The box spans the three rows (C4 at y 416, E4 at 307, G4 at 227; see run.sh).
  gui_view note-draw-selected mousemove --window "$GUI_WIN" 290 210 mousedown 1 \
    mousemove --window "$GUI_WIN" 500 360 mousemove --window "$GUI_WIN" 900 520 sleep 0.1 mouseup 1 sleep 0.5
  before="$(gui_command "$port" '{"method":"get_notes","id":62}')"

  gui_view humanize-dialog mousemove --window "$GUI_WIN" 913 107 click 1 sleep 1
  gui_expect_change humanize-dialog "$GUI_SHOTS/note-draw-selected.png" "$GUI_SHOTS/humanize-dialog.png"
  gui_view humanize-cancelled mousemove --window "$GUI_WIN" 700 650 key Escape sleep 0.5
  gui_transforms_notes_back humanize-cancelled "$port" "$before"

  gui_view generative-harmonic mousemove --window "$GUI_WIN" 941 107 click 1 sleep 1
  gui_expect_change generative-harmonic "$GUI_SHOTS/humanize-cancelled.png" "$GUI_SHOTS/generative-harmonic.png"
  gui_view generative-euclidean mousemove --window "$GUI_WIN" 1403 115 click 1 sleep 1
  gui_expect_change generative-euclidean "$GUI_SHOTS/generative-harmonic.png" "$GUI_SHOTS/generative-euclidean.png"
  gui_view generative-stochastic mousemove --window "$GUI_WIN" 1465 115 click 1 sleep 1
  gui_expect_change generative-stochastic "$GUI_SHOTS/generative-euclidean.png" "$GUI_SHOTS/generative-stochastic.png"
  gui_view generative-cancelled mousemove --window "$GUI_WIN" 700 650 key Escape sleep 0.5
  gui_transforms_notes_back generative-cancelled "$port" "$before"

  gui_view riff-dialog mousemove --window "$GUI_WIN" 1081 107 click 1 sleep 1 \
    mousemove --window "$GUI_WIN" 1123 203 click 1 sleep 1
  gui_expect_change riff-dialog "$GUI_SHOTS/generative-cancelled.png" "$GUI_SHOTS/riff-dialog.png"
  gui_view riff-cancelled mousemove --window "$GUI_WIN" 700 650 key Escape sleep 0.5
  gui_transforms_notes_back riff-cancelled "$port" "$before"

  gui_view euclidean-dialog mousemove --window "$GUI_WIN" 1081 107 click 1 sleep 1 \
    mousemove --window "$GUI_WIN" 1116 239 click 1 sleep 1
  gui_expect_change euclidean-dialog "$GUI_SHOTS/riff-cancelled.png" "$GUI_SHOTS/euclidean-dialog.png"
  gui_view euclidean-cancelled mousemove --window "$GUI_WIN" 700 650 key Escape sleep 0.5
  gui_transforms_notes_back euclidean-cancelled "$port" "$before"

  gui_close_window 60
  gui_expect_exit 0
}
