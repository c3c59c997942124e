# The project library as a person uses it (sourced by run.sh, which runs
# gui_library_run as two runs of their own, the second on the first one's
# home). The project browser opens from the toolbar's project manager button
# (the folder in the project grid at the lower left, window x 38, y 823) as a
# 640 x 500 card in the middle of the editor (the window at 1520 x 920: the
# card's browser spans x 441 to 1079, y 225 to 723; its toolbar buttons lie at
# y 246, its rows are 30 pixels from y 304, the categories 28 from there).
# Shown over two projects saved before the start, then closed with its close
# button. Then a round by mouse and keys: three notes with the pen (the third
# drawn from G4 down and along the C4 row, which links it to the C4 note), the
# tempo typed into the bottom bar's tempo field, "Save As New" in the browser
# under a typed name, the program quit with its close button; started again
# on the same home, a new project, then the saved one opened from the
# browser: the notes, the link's ratio and the tempo are back (read through
# the command server), and after one more note the browser's "Save" writes
# the file that was opened.
# A click right after the pointer lands on a control is sometimes lost under
# a loaded virtual display: each click waits for the pointer to settle.

library_plant_projects() {
  local song
  for song in Alpha Beta; do
    local folder="$1/.local/share/Zibro/Projects/Songs/$song"
    mkdir -p "$folder/renders"
    printf '# Zibro MIDI Editor\r\nversion: 1\r\ntempoMap: 0.000000:120.000000\r\n' >"$folder/v1.zibro"
    printf '{\r\n  "name": "%s",\r\n  "category": "Songs",\r\n  "currentVersion": 1,\r\n  "createdAt": "2026-03-14T09:26:53.589Z",\r\n  "modifiedAt": "2026-03-14T09:26:53.589Z",\r\n  "schemaVersion": 1\r\n}' \
      "$song" >"$folder/meta.json"
  done
}
library_copy_home() { cp -a "$LIBRARY_HOME/." "$1/"; }
library_reply_has() { # NAME REPLY PATTERN WHAT
  if grep -q "$3" <<<"$2"; then
    gui_pass "$1: $4"
  else
    gui_fail "$1: $4 expected, the command server said: ${2:-nothing}"
  fi
}

gui_library_run() {
  local port reply library_file library_saved
  library_saved="Round Trip"
  port="$(gui_free_port)"
  GUI_BEFORE_START=library_plant_projects gui_start library ZIBRO_COMMAND_PORT="$port" ZIBRO_NO_OPENGL=1
  if gui_wait_window 180; then
    gui_ping "$port" 60
    sleep 3
    gui_view library-main
    gui_view project-browser mousemove --window "$GUI_WIN" 38 823 sleep 0.3 click 1 sleep 0.5
    gui_expect_change project-browser "$GUI_SHOTS/library-main.png" "$GUI_SHOTS/project-browser.png"
    gui_view project-browser-closed mousemove --window "$GUI_WIN" 1056 246 sleep 0.3 click 1 sleep 0.5
    gui_expect_change project-browser-closed "$GUI_SHOTS/project-browser.png" "$GUI_SHOTS/project-browser-closed.png"
    # The first note brings the clip lane over the roll's top, which moves
    # the tool row 35 pixels down and leaves the rows in place: C4 lies at
    # y 417, E4 at 309, G4 at 228 (27 pixels a row; middle C starts at the
    # centre of the roll, which the device panel under it makes 80 pixels
    # shorter), 54 pixels a beat from x 222.
    gui_view library-first-note mousemove --window "$GUI_WIN" 1201 72 sleep 0.3 click 1 \
      mousemove --window "$GUI_WIN" 286 422 sleep 0.3 click 1 sleep 0.5
    gui_view library-three-notes mousemove --window "$GUI_WIN" 396 309 sleep 0.3 click 1 sleep 0.3 \
      mousemove --window "$GUI_WIN" 504 228 mousedown 1 sleep 0.05 mousemove --window "$GUI_WIN" 504 325 sleep 0.05 \
      mousemove --window "$GUI_WIN" 504 417 sleep 0.05 mousemove --window "$GUI_WIN" 400 417 sleep 0.05 \
      mousemove --window "$GUI_WIN" 290 417 sleep 0.1 mouseup 1 sleep 0.3 \
      mousemove --window "$GUI_WIN" 1144 107 sleep 0.3 click 1 mousemove --window "$GUI_WIN" 700 650
    # The bottom icon row's tempo button (x 265, y 713: above the velocity
    # lane the first note opened and the device panel) opens the tempo
    # sub-row, its field at x 246, y 688.
    gui_view library-tempo-row mousemove --window "$GUI_WIN" 265 713 sleep 0.3 click 1 sleep 0.5
    gui_view library-tempo mousemove --window "$GUI_WIN" 246 688 sleep 0.3 click 1 sleep 0.2 key ctrl+a type 93
    xdotool key Return sleep 0.5
    library_reply_has library-drawn "$(gui_command "$port" '{"method":"get_links","id":1}')" '"ratio": "3/2"' \
      "the pen linked the G4 to the C4 at 3/2"
    gui_view library-save-as-new mousemove --window "$GUI_WIN" 38 823 sleep 0.3 click 1 sleep 0.5 \
      mousemove --window "$GUI_WIN" 817 246 sleep 0.3 click 1 sleep 0.3 type "$library_saved"
    gui_view library-saved mousemove --window "$GUI_WIN" 833 515 sleep 0.3 click 1 sleep 0.5
    library_file="$GUI_HOME/.local/share/Zibro/Projects/Uncategorized/$library_saved/v1.zibro"
    if [ "$(grep -c '^    midi: ' "$library_file" 2>/dev/null)" = 3 ]; then
      gui_pass "library-saved: $library_file holds the three notes"
    else
      gui_fail "library-saved: $library_file does not hold the three notes"
    fi
    gui_view library-browser-closed key Escape sleep 0.5
    gui_close_window 60
  else
    gui_signal KILL 10
  fi
  gui_expect_exit 0

  LIBRARY_HOME="$GUI_HOME"
  port="$(gui_free_port)"
  GUI_BEFORE_START=library_copy_home gui_start library-again ZIBRO_COMMAND_PORT="$port" ZIBRO_NO_OPENGL=1
  if gui_wait_window 180; then
    gui_ping "$port" 60
    sleep 3
    gui_view library-again-main
    # New Project (the first button of the project grid) empties the session.
    gui_view library-new-project mousemove --window "$GUI_WIN" 38 794 sleep 0.3 click 1 sleep 0.5
    library_reply_has library-new-project "$(gui_command "$port" '{"method":"get_state","id":1}')" '"noteCount": 0,' \
      "the new project holds no notes"
    # The browser: the "Uncategorized" category (its third row), then a double
    # click on its one project opens that project's current version.
    gui_view library-open mousemove --window "$GUI_WIN" 38 823 sleep 0.3 click 1 sleep 0.5 \
      mousemove --window "$GUI_WIN" 500 374 sleep 0.3 click 1 sleep 0.3 \
      mousemove --window "$GUI_WIN" 700 319 sleep 0.3 click --repeat 2 --delay 80 1 sleep 0.8
    reply="$(gui_command "$port" '{"method":"get_state","id":2}')"
    library_reply_has library-open "$reply" '"noteCount": 3, "linkCount": 1,' "the three notes and the link are back"
    library_reply_has library-open "$reply" '"bpm": 93.0,' "the tempo is back"
    library_reply_has library-open "$(gui_command "$port" '{"method":"get_links","id":3}')" '"ratio": "3/2"' \
      "the link's ratio is back"
    # One more note (C4 at beat 7, y 510 in the roll scrolled for the opened
    # notes); the browser's Save, enabled by the change, writes the opened
    # version file.
    gui_view library-fourth-note key Escape sleep 0.3 mousemove --window "$GUI_WIN" 1201 107 sleep 0.3 click 1 \
      mousemove --window "$GUI_WIN" 612 510 sleep 0.3 click 1 sleep 0.3 mousemove --window "$GUI_WIN" 1144 107 sleep 0.3 click 1 \
      mousemove --window "$GUI_WIN" 700 650
    gui_view library-save-enabled mousemove --window "$GUI_WIN" 38 823 sleep 0.3 click 1 sleep 0.8
    gui_view library-save mousemove --window "$GUI_WIN" 605 246 sleep 0.3 click 1 sleep 0.5
    if [ "$(grep -c '^    midi: ' "$GUI_HOME/.local/share/Zibro/Projects/Uncategorized/$library_saved/v1.zibro" 2>/dev/null)" = 4 ]; then
      gui_pass "library-save: Save wrote the four notes into the opened v1.zibro"
    else
      gui_fail "library-save: the opened v1.zibro does not hold the four notes after Save"
    fi
    gui_view library-again-closed key Escape sleep 0.5
    gui_close_window 60
  else
    gui_signal KILL 10
  fi
  gui_expect_exit 0
}
