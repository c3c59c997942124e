# The file commands' windows of the program as it starts (sourced by run.sh,
# which runs gui_files_run as one run of its own), each opened from the
# toolbar by the mouse, photographed, compared with the picture before it and
# closed again:
#   - the Load / Import popup (its own window over the project buttons),
#     closed by Escape;
#   - the Save / Export popup, and from it the audio export dialog (a window
#     in the middle of the screen), closed by Escape;
#   - the side browser panel on samples (the waveform button at the lower
#     right of the piano roll), closed by its own close button.

# The window at its default 1520 x 920, title bar included: the project
# buttons' first row at y 794 ("Load / Import" x 108, "Save / Export" x 180),
# the samples button at x 1490, y 771, the open panel's close button at x
# 1500, y 43.
files_load_x=108 files_save_x=180 files_row_y=794

# The screen point of the Save / Export popup's "Export Audio..." cell (the
# eighth: column 2, row 3). The popup is 500 x 116, centred over the button
# and kept 8 pixels inside the screen, its bottom 7 pixels above the
# button's top (y 781 in the window); the cell's centre lies 250, 92 into it.
files_export_audio_point() {
  local WINDOW X Y WIDTH HEIGHT SCREEN left
  eval "$(xdotool getwindowgeometry --shell "$GUI_WIN")"
  left=$((X + files_save_x - 250))
  [ "$left" -lt 8 ] && left=8
  echo "$((left + 250)) $((Y + 781 - 7 - 116 + 92))"
}

files_step_closed() {
  local name="$1" open_shot="$2"
  shift 2
  gui_view "$name" "$@"
  gui_expect_change "$name" "$open_shot" "$GUI_SHOTS/$name.png"
}

gui_files_run() {
  local port ax ay
  port="$(gui_free_port)"
  gui_start_editor file-commands "$port" || return
  gui_view files-start

  gui_view files-load-import-popup mousemove --window "$GUI_WIN" $files_load_x $files_row_y click 1 sleep 0.5
  gui_expect_change files-load-import-popup "$GUI_SHOTS/files-start.png" "$GUI_SHOTS/files-load-import-popup.png"
  files_step_closed files-load-import-closed "$GUI_SHOTS/files-load-import-popup.png" key Escape sleep 0.5

  gui_view files-save-export-popup mousemove --window "$GUI_WIN" $files_save_x $files_row_y click 1 sleep 0.5
  gui_expect_change files-save-export-popup "$GUI_SHOTS/files-load-import-closed.png" "$GUI_SHOTS/files-save-export-popup.png"
  read -r ax ay <<<"$(files_export_audio_point)"
  gui_view files-export-audio-dialog mousemove "$ax" "$ay" click 1 sleep 1
  gui_expect_change files-export-audio-dialog "$GUI_SHOTS/files-save-export-popup.png" "$GUI_SHOTS/files-export-audio-dialog.png"
  if xdotool search --all --onlyvisible --pid "$GUI_PID" --name '^Export Audio$' >/dev/null 2>&1; then
    gui_pass "files-export-audio-dialog: the Export Audio window is open"
  else
    gui_fail "files-export-audio-dialog: no Export Audio window after its cell was clicked"
  fi
  files_step_closed files-export-audio-closed "$GUI_SHOTS/files-export-audio-dialog.png" key Escape sleep 0.5
  if xdotool search --all --onlyvisible --pid "$GUI_PID" --name '^Export Audio$' >/dev/null 2>&1; then
    gui_fail "files-export-audio-closed: the Export Audio window is still open after Escape"
  fi

  gui_view files-side-browser mousemove --window "$GUI_WIN" 1490 691 click 1 sleep 0.5
  gui_expect_change files-side-browser "$GUI_SHOTS/files-export-audio-closed.png" "$GUI_SHOTS/files-side-browser.png"
  files_step_closed files-side-browser-closed "$GUI_SHOTS/files-side-browser.png" \
    mousemove --window "$GUI_WIN" 1500 43 click 1 sleep 0.5

  gui_close_window 60
  gui_expect_exit 0
}
