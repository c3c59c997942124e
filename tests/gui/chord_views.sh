# The chord panel and the circle of fifths in the program's window (sourced
# by run.sh, which runs gui_chord_views_run as one run of its own): the
# chord panel's key (C) shows its template list, C again hides it, and the
# circle's key (O) shows the wheel over the roll. Each screenshot is checked
# against the one before it.

gui_chord_views_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor chord-views "$port" || return
  # The keys go to the window that holds the focus, the pointer over the roll.
  xdotool windowfocus --sync "$GUI_WIN" mousemove --window "$GUI_WIN" 700 600 2>/dev/null || true
  gui_view chord-views-start
  gui_view chord-panel-templates key c sleep 0.5
  gui_expect_change chord-panel-templates "$GUI_SHOTS/chord-views-start.png" "$GUI_SHOTS/chord-panel-templates.png"
  gui_view chord-panel-hidden key c sleep 0.5
  gui_view circle-of-fifths key o sleep 0.5
  gui_expect_change circle-of-fifths "$GUI_SHOTS/chord-panel-hidden.png" "$GUI_SHOTS/circle-of-fifths.png"
  gui_close_window 60
  gui_expect_exit 0
}
