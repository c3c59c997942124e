# The instrument browser's pages on a new project (sourced by run.sh): a
# press on the track's instrument name in the sidebar opens the browser on
# the default General MIDI bank's page (its presets by family, the track's
# preset lit); typing "piano" into the search box (which has the focus once
# the browser opened) replaces it by the results: the matching presets of
# every installed bank under its name. Escape closes the browser.

gui_instrument_pages_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor instrument-pages "$port" || return
  gui_view instrument-pages-start
  gui_view instrument-pages-soundfont mousemove --window "$GUI_WIN" 120 66 click 1 sleep 1
  gui_expect_change instrument-pages-soundfont "$GUI_SHOTS/instrument-pages-start.png" "$GUI_SHOTS/instrument-pages-soundfont.png"
  gui_view instrument-pages-search type --delay 60 piano
  gui_expect_change instrument-pages-search "$GUI_SHOTS/instrument-pages-soundfont.png" "$GUI_SHOTS/instrument-pages-search.png"
  xdotool key --window "$GUI_WIN" Escape 2>/dev/null || true
  sleep 0.5
  gui_close_window 60
  gui_expect_exit 0
}
