# A track dragged out of the main track list onto the aux drop zone (sourced
# by run.sh, which runs gui_drops_run as one run of its own): the press on
# the first track's row and a drag down the list show the zone at the list's
# foot, hovered under the pointer (photographed with the button held); the
# release there makes the track an aux track, and the aux piano roll opens
# with it. Each picture is compared with the one before it.

# The window at its default 1520 x 920, title bar included: the track list
# spans x 0 to 220 from y 58 (under the master strip) to the left column's
# buttons at y 660 (above the device panel's 80 pixels), each row 38 pixels
# high; the zone takes its bottom 140 pixels (the pointer near its foot, so
# the dragged row leaves its text in sight).
drops_row_x=100 drops_row_y=75 drops_zone_y=632

gui_drops_run() {
  local port
  port="$(gui_free_port)"
  gui_start_editor aux-drop-zone "$port" || return
  gui_view drops-start

  gui_view aux-drop-zone-hovered mousemove --window "$GUI_WIN" $drops_row_x $drops_row_y mousedown 1 \
    mousemove --window "$GUI_WIN" $drops_row_x $((drops_row_y + 12)) sleep 0.1 \
    mousemove --window "$GUI_WIN" $drops_row_x 300 sleep 0.1 \
    mousemove --window "$GUI_WIN" $((drops_row_x + 5)) $((drops_zone_y - 10)) sleep 0.1 \
    mousemove --window "$GUI_WIN" $((drops_row_x + 10)) $drops_zone_y sleep 0.5
  gui_expect_change aux-drop-zone-hovered "$GUI_SHOTS/drops-start.png" "$GUI_SHOTS/aux-drop-zone-hovered.png"
  gui_view aux-drop-zone-released mouseup 1 sleep 0.5 mousemove --window "$GUI_WIN" 700 400 sleep 0.5
  gui_expect_change aux-drop-zone-released "$GUI_SHOTS/aux-drop-zone-hovered.png" "$GUI_SHOTS/aux-drop-zone-released.png"

  gui_close_window 60
  gui_expect_exit 0
}
