# The instrument browser's FM synth page with its keyboard, and its
# DiffSinger page (sourced by run.sh). Before the program starts, hexter's
# first ROM bank goes into the data folder's DX7 folder as a 32-voice bulk
# dump, so the page lists its voices under their bank. A press on the
# track's instrument name opens the browser; a click on "Torvo-6 FM" in its
# sidebar shows the FM page (the track becomes an FM track); a click on
# "DiffSinger" shows the DiffSinger page, which here says that its engine is
# not installed.
#
# Where the clicks go, for the window at its default size (see
# instrument_browser.sh): the browser opens centred on the default bank's
# page at 670 x 544, its sidebar rows 29 + 28 pixels below the panel's top;
# "Torvo-6 FM" is the row 32 pixels down, "DiffSinger" the one 84 down, 24
# high. The FM page asks for 570 x 550 about the same centre, so the panel's
# left moves right by 50 and its top up by 3. Each click waits for the
# pointer to settle on its row first.

# hexter's first bank wrapped as a bulk dump in HOME's DX7 folder.
gui_instrument_voices_cartridge() {
  local home="$1" dir sum
  dir="$home/.local/share/Zibro/DX7"
  mkdir -p "$dir"
  [ -r /usr/share/hexter/dx7_roms.dx7 ] || return 0
  sum="$(head -c 4096 /usr/share/hexter/dx7_roms.dx7 | od -An -tu1 -v | awk '{ for (i = 1; i <= NF; i++) s += $i } END { printf "%02x", (128 - s % 128) % 128 }')"
  {
    printf '\xf0\x43\x00\x09\x20\x00'
    head -c 4096 /usr/share/hexter/dx7_roms.dx7
    printf "\\x$sum\\xf7"
  } >"$dir/rom1.syx"
}

gui_instrument_voices_run() {
  local port width height left top
  port="$(gui_free_port)"
  GUI_BEFORE_START=gui_instrument_voices_cartridge gui_start_editor instrument-voices "$port" || return
  GUI_BEFORE_START=

  gui_view instrument-voices-open mousemove --window "$GUI_WIN" 120 66 click 1 sleep 1
  eval "$(xdotool getwindowgeometry --shell "$GUI_WIN" | grep -E '^(WIDTH|HEIGHT)=' | tr 'A-Z' 'a-z')"
  left=$(((${width:-1520} - 670) / 2 + 1 + 64))
  top=$((28 + (${height:-920} - 28 - 544) / 2))

  gui_view instrument-voices-fm mousemove --window "$GUI_WIN" "$left" $((top + 29 + 28 + 32 + 12)) sleep 0.5 click 1 sleep 1
  gui_expect_change instrument-voices-fm "$GUI_SHOTS/instrument-voices-open.png" "$GUI_SHOTS/instrument-voices-fm.png"
  if gui_command "$port" '{"method":"get_tracks","id":41}' | grep -q '"synthType": "dx7"'; then
    gui_pass "instrument-voices: the FM page made the track an FM track"
  else
    gui_fail "instrument-voices: the track should be an FM track after the FM page opened"
  fi

  left=$((left + 50))
  top=$((top - 3))
  gui_view instrument-voices-diffsinger mousemove --window "$GUI_WIN" "$left" $((top + 29 + 28 + 84 + 12)) sleep 0.5 click 1 sleep 1
  gui_expect_change instrument-voices-diffsinger "$GUI_SHOTS/instrument-voices-fm.png" "$GUI_SHOTS/instrument-voices-diffsinger.png"

  gui_close_window 60
  gui_expect_exit 0
}
