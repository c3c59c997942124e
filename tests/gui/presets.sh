# The preset browser as a person opens it (sourced by run.sh, which runs
# gui_presets_run as one run of its own), over one user preset saved in the
# run's home before the start. The gear at window x 180, y 823 opens the
# settings window on its Harmony tab, whose first row is the preset browser
# (the window at 1520 x 920: its "Factory" and "User" tabs centred at y 227,
# x 695 and 883; the list at y 253, its first entry at y 282 when open;
# "Save" and "Del" at y 281). The factory list shows first; the "User" tab
# lists the saved preset, which a click on it loads: its context-menu
# settings reach the tab's toggles ("Intervals" stays ticked at x 620, y 568,
# "Chords (From Root)" at y 592 is cleared). "Save" opens the name prompt,
# prefilled with the loaded preset's name, and its "Cancel" (x 803, y 529)
# closes it: the saved file is left as it was, and nothing else is written in
# the folder.

presets_plant_preset() {
  local folder="$1/.local/share/Zibro/Presets"
  mkdir -p "$folder"
  cat >"$folder/Drone.zibro-preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>

<ZibroPreset stateVersion="1" presetName="Drone">
  <InternalSynth enabled="1" muteMidi="0" useMPE="1" pitchBendRange="48"/>
  <ContextMenu intervals="1" chordsFromRoot="0" chordsStacked="1" harmonicSeries="1" consecutive="1"/>
</ZibroPreset>
EOF
  cp "$folder/Drone.zibro-preset" "$1/planted.zibro-preset"
}

# True when the toggle's box centred at window X, Y of the screenshot is
# ticked (the blue tick over the box's grey).
presets_ticked() {
  local lift
  lift="$(convert "$1" -crop "16x16+$(($2 - 8))+$(($3 - 8))" +repage -format '%[fx:mean.b-mean.r]' info: 2>/dev/null)"
  awk -v l="${lift:-0}" 'BEGIN { exit !(l > 0.1) }'
}

presets_expect_loaded() {
  local shot="$GUI_SHOTS/$1.png"
  if presets_ticked "$shot" 620 568 && ! presets_ticked "$shot" 620 592; then
    gui_pass "$1: the loaded preset's context-menu settings show in the tab"
  else
    gui_fail "$1: \"Intervals\" should be ticked and \"Chords (From Root)\" not in $shot"
  fi
}

presets_expect_folder_untouched() {
  local folder="$GUI_HOME/.local/share/Zibro/Presets"
  if cmp -s "$GUI_HOME/planted.zibro-preset" "$folder/Drone.zibro-preset" \
    && [ "$(find "$folder" -type f | wc -l)" -eq 1 ]; then
    gui_pass "$1: the preset folder holds the saved preset alone, unchanged"
  else
    gui_fail "$1: the preset folder changed: $(ls -l "$folder" 2>&1 | tr '\n' ' ')"
  fi
}

gui_presets_run() {
  local port
  port="$(gui_free_port)"
  GUI_BEFORE_START=presets_plant_preset gui_start_editor presets "$port" || return
  gui_view presets-main
  gui_view presets-factory mousemove --window "$GUI_WIN" 180 823 click 1 sleep 0.8 \
    mousemove --window "$GUI_WIN" 1300 600
  gui_view presets-user mousemove --window "$GUI_WIN" 883 227 click 1 sleep 0.5 \
    mousemove --window "$GUI_WIN" 1300 600
  gui_expect_change presets-user "$GUI_SHOTS/presets-factory.png" "$GUI_SHOTS/presets-user.png"
  gui_view presets-list mousemove --window "$GUI_WIN" 790 253 click 1 sleep 0.8
  gui_view presets-loaded mousemove --window "$GUI_WIN" 790 282 sleep 0.5 click 1 sleep 0.8 \
    mousemove --window "$GUI_WIN" 1300 600
  gui_expect_change presets-loaded "$GUI_SHOTS/presets-user.png" "$GUI_SHOTS/presets-loaded.png"
  presets_expect_loaded presets-loaded
  gui_view presets-save-prompt mousemove --window "$GUI_WIN" 695 281 click 1 sleep 0.8
  gui_view presets-save-cancelled mousemove --window "$GUI_WIN" 803 529 sleep 0.5 click 1 sleep 0.5 \
    mousemove --window "$GUI_WIN" 1300 600
  presets_expect_folder_untouched presets-save-cancelled
  gui_ping "$port" 10
  gui_close_window 60
  gui_expect_exit 0
}
