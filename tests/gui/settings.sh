# The settings window as a person opens it (sourced by run.sh, which runs
# gui_settings_run as one run of its own): the gear in the project grid at the
# lower left (window x 180, y 823) opens it over the editor on its Harmony
# tab, a 500 x 620 panel in the middle of the window (the window at
# 1520 x 920: the panel spans x 510 to 1010, y 164 to 784; its tab column's
# first button, "Harmony", lies at y 221, its close button at x 987, y 185).
# Escape closes the window; the gear opens it again on the same tab, and its
# close button closes it.

# True when the tab button centred at window X, Y of the screenshot is lit
# (the selected tab's blue over the column's grey).
settings_tab_lit() {
  local lift
  lift="$(convert "$1" -crop "60x16+$(($2 - 30))+$(($3 - 8))" +repage -format '%[fx:mean.b-mean.r]' info: 2>/dev/null)"
  awk -v l="${lift:-0}" 'BEGIN { exit !(l > 0.12) }'
}

settings_expect_harmony_tab() {
  if settings_tab_lit "$GUI_SHOTS/$1.png" 555 221 && ! settings_tab_lit "$GUI_SHOTS/$1.png" 555 247; then
    gui_pass "$1: the window shows its Harmony tab"
  else
    gui_fail "$1: the Harmony tab is not the lit one in $GUI_SHOTS/$1.png"
  fi
}

# The editor shows again as it was before the window opened.
settings_expect_editor_back() {
  if gui_changed "$GUI_SHOTS/settings-main.png" "$GUI_SHOTS/$1.png"; then
    gui_fail "$1: the editor under the closed window differs from $GUI_SHOTS/settings-main.png"
  else
    gui_pass "$1: the editor shows again as before the window opened"
  fi
}

gui_settings_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor settings "$port" || return
  gui_view settings-main
  gui_view settings-window mousemove --window "$GUI_WIN" 180 823 click 1 sleep 0.8 \
    mousemove --window "$GUI_WIN" 1300 600
  gui_expect_change settings-window "$GUI_SHOTS/settings-main.png" "$GUI_SHOTS/settings-window.png"
  settings_expect_harmony_tab settings-window
  # Escape goes to the window, which holds the keyboard focus.
  gui_view settings-closed key Escape sleep 0.5
  gui_expect_change settings-closed "$GUI_SHOTS/settings-window.png" "$GUI_SHOTS/settings-closed.png"
  settings_expect_editor_back settings-closed
  gui_view settings-again mousemove --window "$GUI_WIN" 180 823 click 1 sleep 0.8 \
    mousemove --window "$GUI_WIN" 1300 600
  settings_expect_harmony_tab settings-again
  gui_view settings-again-closed mousemove --window "$GUI_WIN" 987 185 click 1 sleep 0.5 \
    mousemove --window "$GUI_WIN" 1300 600
  gui_expect_change settings-again-closed "$GUI_SHOTS/settings-again.png" "$GUI_SHOTS/settings-again-closed.png"
  settings_expect_editor_back settings-again-closed
  gui_ping "$port" 10
  gui_close_window 60
  gui_expect_exit 0
}
