# The settings window's MIDI, Audio, System and Theme tabs as a person opens
# them (sourced by run.sh, which runs gui_settings_system_run as one run of
# its own). The window and its tab column are placed as settings_tabs.sh
# describes ("Harmony" at y 221, 26 apart: "MIDI" 247, "Audio" 273, "System"
# 299, "Theme" 403); its helpers click a tab and check the shot changed and
# shows that tab lit. The desktop program shows its device selectors on the
# MIDI and Audio tabs.

declare -F settings_tabs_open >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/settings_tabs.sh"

gui_settings_system_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor settings-system "$port" || return
  gui_view settings-system-main
  gui_view settings-system-window mousemove --window "$GUI_WIN" 180 823 click 1 sleep 0.8 \
    mousemove --window "$GUI_WIN" 1300 600

  settings_tabs_open settings-midi 247 settings-system-window
  settings_tabs_open settings-audio 273 settings-midi
  settings_tabs_open settings-system 299 settings-audio
  settings_tabs_open settings-theme 403 settings-system

  gui_view settings-system-closed key Escape sleep 0.5
  gui_ping "$port" 10
  gui_close_window 60
  gui_expect_exit 0
}
