# The keyboard shortcuts of the program as it starts, no key bound by a test
# (sourced by run.sh, which runs gui_keys_run as one run of its own):
#   - the tool keys 2 to 7 and 1 light their tool's button in the toolbar;
#   - Space starts the transport and Space again stops it;
#   - a note drawn with the pen (key 3) goes with Ctrl+Z and comes back with
#     Ctrl+Shift+Z;
#   - Delete removes the note once a click selected it.
# A screenshot after each key, checked as every view's, and the command
# server's get_transport / get_notes read back after the keys that edit.

# The edit-tool row of the toolbar over an empty roll: 26-pixel buttons 28
# apart, the pointer's centred at window x 1145, y 72.
keys_tool_x() { echo $((1145 + 28 * ($1 - 1))); }

# True when the button centred at window X, Y of the screenshot is lit (the
# active tool's blue, against the grey of the others).
keys_button_lit() {
  local lift
  lift="$(convert "$1" -crop "16x16+$(($2 - 8))+$(($3 - 8))" +repage -format '%[fx:mean.b-mean.r]' info: 2>/dev/null)"
  awk -v l="${lift:-0}" 'BEGIN { exit !(l > 0.25) }'
}

keys_expect_tool() {
  local name="$1" tool="$2" shot="$GUI_SHOTS/$1.png" other
  if ! keys_button_lit "$shot" "$(keys_tool_x "$tool")" 72; then
    gui_fail "$name: tool button $tool is not lit in $shot"
    return 1
  fi
  for other in 1 2 3 4 5 6 7; do
    if [ "$other" != "$tool" ] && keys_button_lit "$shot" "$(keys_tool_x "$other")" 72; then
      gui_fail "$name: tool button $other is lit beside $tool in $shot"
      return 1
    fi
  done
  gui_pass "$name: tool button $tool alone is lit"
}

# Checks that the reply to METHOD (saved as NAME.reply) holds TEXT.
keys_expect_reply() {
  local name="$1" port="$2" method="$3" text="$4" what="$5" reply
  reply="$(gui_command "$port" "{\"method\":\"$method\",\"id\":1}")"
  echo "$reply" >"$GUI_SHOTS/$name.reply"
  if grep -qF -- "$text" <<<"$reply"; then
    gui_pass "$name: $what"
  else
    gui_fail "$name: $method does not show $what: ${reply:-no reply}"
  fi
}

keys_expect_note_count() {
  local name="$1" port="$2" count="$3" reply found
  reply="$(gui_command "$port" '{"method":"get_notes","id":1}')"
  echo "$reply" >"$GUI_SHOTS/$name.reply"
  found="$(grep -o '"midiNote"' <<<"$reply" | wc -l)"
  if [ -n "$reply" ] && [ "$found" -eq "$count" ]; then
    gui_pass "$name: get_notes lists $count note(s)"
  else
    gui_fail "$name: get_notes lists $found note(s), expected $count: ${reply:-no reply}"
  fi
}

gui_keys_run() {
  local port tool
  port="$(gui_free_port)"
  gui_start_editor keys "$port" || return
  # The pointer rests over the roll: the keys go to the window that holds
  # the focus (or lies under the pointer).
  xdotool windowfocus --sync "$GUI_WIN" mousemove --window "$GUI_WIN" 700 600 2>/dev/null || true
  gui_view keys-start
  keys_expect_tool keys-start 1
  for tool in 2 3 4 5 6 7 1; do
    gui_view "keys-tool-$tool" key "$tool" sleep 0.3
    keys_expect_tool "keys-tool-$tool" "$tool"
  done

  # Space: the playhead runs from its start, and goes back to it.
  gui_view keys-space-play key space sleep 1
  keys_expect_reply keys-space-play "$port" get_transport '"playing": true' "the transport playing"
  gui_view keys-space-stop key space sleep 0.5
  keys_expect_reply keys-space-stop "$port" get_transport '"playing": false' "the transport stopped"

  # The pen (key 3) in the G4 row (y 227; 54 pixels a beat from x 222): a
  # drag from beat 2 to beat 3 draws a note, and the pointer (key 1) comes back.
  # (Middle C starts at the roll's centre, so the rows' y follow the roll's
  # height; the top rows end up under the clip lane that the note brings.)
  gui_view keys-pen-note key 3 mousemove --window "$GUI_WIN" 330 227 mousedown 1 sleep 0.1 \
    mousemove --window "$GUI_WIN" 360 227 sleep 0.1 mousemove --window "$GUI_WIN" 384 227 sleep 0.1 mouseup 1 \
    sleep 0.3 key 1 mousemove --window "$GUI_WIN" 700 600 sleep 0.3
  keys_expect_note_count keys-pen-note "$port" 1
  gui_view keys-undo key ctrl+z sleep 0.3
  keys_expect_note_count keys-undo "$port" 0
  gui_view keys-redo key ctrl+shift+z sleep 0.3
  keys_expect_note_count keys-redo "$port" 1
  keys_expect_reply keys-redo-note "$port" get_notes '"midiNote": 67, "startBeat": 2.0' "the drawn note back (G4 at beat 2)"
  # The clip lane that the first note brought covers the roll's top; the
  # rows stay where they were (G4 at y 227): a click on the note selects
  # it, Delete removes it.
  gui_view keys-select-note mousemove --window "$GUI_WIN" 350 227 click 1 sleep 0.3
  gui_view keys-delete key Delete sleep 0.3
  keys_expect_note_count keys-delete "$port" 0
  gui_close_window 60
  gui_expect_exit 0
}
