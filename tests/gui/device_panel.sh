# The device panel along the bottom of the editing area (sourced by run.sh):
# the selected track's empty chain shows its single "+" column; two built-in
# effects added by command (a compressor and a limiter with its level meter)
# show as devices on the panel's next tick; a click on the "+" column before
# them opens the effect browser over the editor, and Escape closes it. Each
# picture is compared with the one before it.

# The window at its default 1520 x 920: the panel is its bottom 80 pixels,
# from x 0; the first insert column spans x 31..50 and y 848..917.
device_panel_first_column="41 880"
gui_device_panel_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor device-panel "$port" || return
  gui_view device-panel-empty sleep 0.5

  gui_command "$port" '{"method":"add_effect","params":{"effectName":"Compressor"},"id":2}' >"$GUI_SHOTS/device-panel-compressor.reply"
  gui_command "$port" '{"method":"add_effect","params":{"effectName":"FennoLimiter"},"id":3}' >"$GUI_SHOTS/device-panel-limiter.reply"
  if grep -q '"ok": true' "$GUI_SHOTS/device-panel-compressor.reply" && grep -q '"ok": true' "$GUI_SHOTS/device-panel-limiter.reply"; then
    gui_pass "device-panel: two effects added by command"
  else
    gui_fail "device-panel: add_effect failed: $(cat "$GUI_SHOTS/device-panel-compressor.reply" "$GUI_SHOTS/device-panel-limiter.reply")"
  fi
  gui_view device-panel-effects sleep 0.5
  gui_expect_change device-panel-effects "$GUI_SHOTS/device-panel-empty.png" "$GUI_SHOTS/device-panel-effects.png"

  # shellcheck disable=SC2086
  gui_view device-panel-browser mousemove --window "$GUI_WIN" $device_panel_first_column sleep 0.3 click 1 sleep 1
  gui_expect_change device-panel-browser "$GUI_SHOTS/device-panel-effects.png" "$GUI_SHOTS/device-panel-browser.png"
  gui_view device-panel-browser-closed key Escape sleep 0.5
  gui_expect_change device-panel-browser-closed "$GUI_SHOTS/device-panel-browser.png" "$GUI_SHOTS/device-panel-browser-closed.png"

  gui_close_window 60
  gui_expect_exit 0
}
