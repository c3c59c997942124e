# The instrument browser on a new project (sourced by run.sh). The project's
# one track sends to an external instrument, so an audio export of a note on
# it is silent. A press on the track's instrument name in the sidebar opens
# the browser; a click on the system's default General MIDI bank in the
# browser's sidebar gives the track that bank at its preset 0 (the piano);
# Escape closes the browser; the same export then sounds.
#
# Where the clicks go, for the window at its default 1520 x 920 (title bar
# included): the sidebar's first track row lies under the 28-pixel title bar
# and the 30-pixel master strip; the browser opens centred in the editor at
# 570 x 344, its sidebar 29 pixels below the panel's top edge and 28 below
# that its rows: the bank's button is the row 216 pixels down, 24 high,
# after the six synth rows and two section headings.

# Prints a WAV's peak in dBFS (-200 for silence).
gui_peak_dbfs() {
  sox "$1" -n stat 2>&1 | awk '/^Maximum amplitude/ { a = $3 } END { if (a == "" || a <= 0) print -200; else printf "%.1f\n", 20 * log(a) / log(10) }'
}

# Exports beats 0 to 4 to SHOTS_DIR/NAME.wav and prints its peak in dBFS.
gui_export_peak() {
  local port="$1" name="$2" wav="$GUI_SHOTS/$2.wav"
  rm -f "$wav"
  gui_command "$port" "{\"method\":\"export_audio\",\"params\":{\"path\":\"$wav\",\"bitDepth\":16,\"startBeat\":0,\"endBeat\":4},\"id\":30}" \
    >"$GUI_SHOTS/$name.reply"
  if [ -s "$wav" ]; then gui_peak_dbfs "$wav"; else echo missing; fi
}

gui_instrument_browser_run() {
  local port peak width height x y i
  port="$(gui_free_port)"
  gui_start_editor instrument-browser "$port" || return
  gui_command "$port" '{"method":"create_notes","params":{"notes":[{"midiNote":60,"startBeat":0,"lengthBeats":2,"velocity":127}]},"id":31}' \
    >"$GUI_SHOTS/instrument-browser-note.reply"
  peak="$(gui_export_peak "$port" instrument-browser-silent)"
  if [ "$peak" != missing ] && awk -v p="$peak" 'BEGIN { exit !(p < -60) }'; then
    gui_pass "instrument-browser: the external track's export is silent ($peak dBFS)"
  else
    gui_fail "instrument-browser: the external track's export should be silent, peak $peak dBFS"
  fi

  gui_view instrument-browser-start
  gui_view instrument-browser-open mousemove --window "$GUI_WIN" 120 66 click 1 sleep 1
  gui_expect_change instrument-browser-open "$GUI_SHOTS/instrument-browser-start.png" "$GUI_SHOTS/instrument-browser-open.png"

  eval "$(xdotool getwindowgeometry --shell "$GUI_WIN" | grep -E '^(WIDTH|HEIGHT)=' | tr 'A-Z' 'a-z')"
  x=$(((${width:-1520} - 570) / 2 + 1 + 64))
  y=$((28 + (${height:-920} - 28 - 344) / 2 + 29 + 28 + 216 + 12))
  xdotool mousemove --window "$GUI_WIN" "$x" "$y" click 1
  # The bank loads in the background; the track takes it when it has loaded.
  for i in $(seq 1 120); do
    if gui_command "$port" '{"method":"get_tracks","id":32}' | grep -q '"soundfontName": "FluidR3_GM"[^}]*"external": false'; then
      break
    fi
    sleep 0.5
  done
  gui_view instrument-browser-bank sleep 0.5
  gui_expect_change instrument-browser-bank "$GUI_SHOTS/instrument-browser-open.png" "$GUI_SHOTS/instrument-browser-bank.png"
  gui_view instrument-browser-closed key Escape sleep 0.5
  gui_expect_change instrument-browser-closed "$GUI_SHOTS/instrument-browser-bank.png" "$GUI_SHOTS/instrument-browser-closed.png"

  peak="$(gui_export_peak "$port" instrument-browser-sounding)"
  if [ "$peak" != missing ] && awk -v p="$peak" 'BEGIN { exit !(p > -30) }'; then
    gui_pass "instrument-browser: after the bank was chosen the export peaks at $peak dBFS"
  else
    gui_fail "instrument-browser: after the bank was chosen the export should peak above -30 dBFS, peak $peak dBFS"
  fi
  gui_close_window 60
  gui_expect_exit 0
}
