# The settings window's Keys, Plugins, Scripts and About tabs as a person
# uses them (sourced by run.sh, which runs gui_settings_tabs_run as one run of
# its own). The gear at window x 180, y 823 opens the window (the window at
# 1520 x 920: the panel spans x 510 to 1010, y 164 to 784; the menu's top at
# y 208, its tab buttons 26 high centred at x 555, "Harmony" at y 221, so
# "Keys" at 325, "Plugins" 351, "Scripts" 377, "About" 429).
# Keys: a click on the key box of "Pointer Tool" (x 850, y 239) starts a
# capture, Escape ends it and leaves the window open. Plugins: the home's
# .vst3 folder holds a link to the gain fixture before the start, and
# "Rescan" (x 633, y 564) finds it. Scripts lists the example scripts the
# command server writes into the empty scripts folder; About shows the
# version and the credits.

settings_tabs_plant_plugin() {
  local bundle
  bundle="$(dirname "$GUI_APP")/fixtures/vst3/VST3/ZibroFixtureGain.vst3"
  mkdir -p "$1/.vst3"
  [ -e "$bundle" ] && ln -s "$bundle" "$1/.vst3/"
  return 0
}

# True when the tab button centred at window y Y of the screenshot is lit
# (the selected tab's blue over the column's grey).
settings_tabs_lit() {
  local lift
  lift="$(convert "$1" -crop "60x16+525+$(($2 - 8))" +repage -format '%[fx:mean.b-mean.r]' info: 2>/dev/null)"
  awk -v l="${lift:-0}" 'BEGIN { exit !(l > 0.12) }'
}

settings_tabs_expect_tab() {
  if settings_tabs_lit "$GUI_SHOTS/$1.png" "$2" && ! settings_tabs_lit "$GUI_SHOTS/$1.png" 221; then
    gui_pass "$1: the window shows the tab at y $2"
  else
    gui_fail "$1: the tab at y $2 is not the lit one in $GUI_SHOTS/$1.png"
  fi
}

# The brightest red of a window area: the key box's "Press key..." is
# written in the recording colour, a warm yellow no key text has.
settings_tabs_warmest() {
  convert "$1" -crop "$2" +repage -format '%[fx:maxima.r]' info: 2>/dev/null
}

# Clicks the tab button at window y Y; the shot NAME differs from BEFORE and
# shows that tab lit.
settings_tabs_open() {
  gui_view "$1" mousemove --window "$GUI_WIN" 555 "$2" click 1 sleep 0.5 mousemove --window "$GUI_WIN" 1300 600
  gui_expect_change "$1" "$GUI_SHOTS/$3.png" "$GUI_SHOTS/$1.png"
  settings_tabs_expect_tab "$1" "$2"
}

gui_settings_tabs_run() {
  local port before after
  port="$(gui_free_port)"
  GUI_BEFORE_START=settings_tabs_plant_plugin gui_start_editor settings-tabs "$port" || return
  gui_view settings-tabs-main
  gui_view settings-tabs-window mousemove --window "$GUI_WIN" 180 823 click 1 sleep 0.8 \
    mousemove --window "$GUI_WIN" 1300 600

  settings_tabs_open settings-keys 325 settings-tabs-window
  gui_view settings-keys-capturing mousemove --window "$GUI_WIN" 850 239 click 1 sleep 0.5 \
    mousemove --window "$GUI_WIN" 1300 600
  gui_expect_change settings-keys-capturing "$GUI_SHOTS/settings-keys.png" "$GUI_SHOTS/settings-keys-capturing.png"
  before="$(settings_tabs_warmest "$GUI_SHOTS/settings-keys.png" 160x16+795+231)"
  after="$(settings_tabs_warmest "$GUI_SHOTS/settings-keys-capturing.png" 160x16+795+231)"
  if awk -v a="${after:-0}" -v b="${before:-1}" 'BEGIN { exit !(a > b + 0.15) }'; then
    gui_pass "settings-keys-capturing: the key box waits for a key"
  else
    gui_fail "settings-keys-capturing: the key box of Pointer Tool does not show the capture"
  fi
  # Escape ends the capture; the window stays.
  gui_view settings-keys-escaped key Escape sleep 0.5
  gui_expect_change settings-keys-escaped "$GUI_SHOTS/settings-keys-capturing.png" "$GUI_SHOTS/settings-keys-escaped.png"
  settings_tabs_expect_tab settings-keys-escaped 325

  settings_tabs_open settings-plugins 351 settings-keys-escaped
  gui_view settings-plugins-scanned mousemove --window "$GUI_WIN" 633 564 click 1 sleep 4 \
    mousemove --window "$GUI_WIN" 1300 600
  gui_expect_change settings-plugins-scanned "$GUI_SHOTS/settings-plugins.png" "$GUI_SHOTS/settings-plugins-scanned.png"
  # The finished rescan saved what it found in the scan cache.
  if grep -q "ZibroFixtureGain" "$GUI_HOME/.cache/Zibro/vst3_scan_cache.xml" 2>/dev/null \
    && grep -q "<PLUGIN" "$GUI_HOME/.cache/Zibro/vst3_scan_cache.xml"; then
    gui_pass "settings-plugins-scanned: the rescan found the planted plug-in and saved it"
  else
    gui_fail "settings-plugins-scanned: the scan cache in $GUI_HOME/.cache/Zibro lists no planted plug-in"
  fi

  settings_tabs_open settings-scripts 377 settings-plugins-scanned
  settings_tabs_open settings-about 429 settings-scripts

  gui_view settings-tabs-closed key Escape sleep 0.5
  gui_ping "$port" 10
  gui_close_window 60
  gui_expect_exit 0
}
