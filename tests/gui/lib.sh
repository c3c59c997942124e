# Helpers for running the desktop program as a person would (sourced by run.sh).
#
#   gui_setup APP SHOTS_DIR      once: the program and where screenshots go
#   gui_start NAME [env args]    start APP with a fresh HOME (args go to env(1),
#                                e.g. -u DISPLAY); sets GUI_PID, GUI_HOME; when
#                                GUI_BEFORE_START names a command, it runs first
#                                with the fresh HOME as its argument
#   gui_wait_window [SECONDS]    wait for its visible main window; sets GUI_WIN
#   gui_start_editor NAME PORT [env args]
#                                gui_start on software rendering with the
#                                command server on PORT, then wait for the
#                                window, the ping and the splash's fade, the
#                                pointer parked mid-window; fails (the program
#                                killed) when no window comes up
#   gui_view NAME [xdotool args] do one thing in the window (optional), then
#                                screenshot it to SHOTS_DIR/NAME.png and check
#                                that it shows something (and, after an action,
#                                something other than the shot before)
#   gui_close_window [SECONDS]   click the window's close button, wait for the exit
#   gui_wait_log TEXT [SECONDS]  wait until the program's debug log holds TEXT
#   gui_free_port                a loopback port nothing listens on, for
#                                ZIBRO_COMMAND_PORT
#   gui_command PORT JSON        send one request line to the command server
#                                on PORT and print its reply
#   gui_expect_change NAME A B   check that screenshot B differs from A
#   gui_ping PORT [SECONDS]      wait until the command server on PORT answers
#                                a ping (bash's /dev/tcp, no other tool)
#   gui_command PORT JSON        send one request line, print the reply line
#   gui_command_picture NAME PORT JSON [blank-ok]
#                                send a request that writes a picture to
#                                SHOTS_DIR/NAME.png; check the reply's ok and
#                                the picture (not blank unless blank-ok)
#   gui_signal SIGNAL [SECONDS]  send SIGNAL and wait for the exit
#   gui_expect_exit CODE         check the exit status of the last run
#   gui_expect_settings          check that ~/.config/Zibro.settings holds the
#                                processor's state
#   gui_summary                  the failures again and the closing line;
#                                returns non-zero on a failure
#
# Each run's standard output and error land beside the screenshots as
# NAME.out and NAME.err, its debug log as NAME.log.

GUI_PASSED=0
GUI_FAILED=0
GUI_HOMES=()
GUI_PID=""
GUI_WIN=""
GUI_NAME=""
GUI_EXIT=""
GUI_LAST_SHOT=""
# A blank or half-drawn window has next to no spread and few colours.
GUI_MIN_STDDEV="${GUI_MIN_STDDEV:-0.02}"
GUI_MIN_COLOURS="${GUI_MIN_COLOURS:-16}"

GUI_FAILURES=()
# Passed checks go to SHOTS_DIR/passed.txt (and to the output with
# GUI_VERBOSE=1), so a failure stands near the top of a long run's output.
gui_pass() {
  GUI_PASSED=$((GUI_PASSED + 1))
  echo "gui: ok: $*" >> "$GUI_SHOTS/passed.txt"
  if [ "${GUI_VERBOSE:-0}" = 1 ]; then echo "gui: ok: $*"; fi
}
gui_fail() { GUI_FAILED=$((GUI_FAILED + 1)); GUI_FAILURES+=("$*"); echo "gui: FAIL: $*" >&2; }

gui_cleanup() {
  if [ -n "$GUI_PID" ] && kill -0 "$GUI_PID" 2>/dev/null; then
    kill -KILL "$GUI_PID" 2>/dev/null || true
    wait "$GUI_PID" 2>/dev/null || true
  fi
  local h
  for h in "${GUI_HOMES[@]}"; do
    rm -rf "$h"
  done
}

gui_setup() {
  GUI_APP="$1"
  GUI_SHOTS="$2"
  if [ ! -x "$GUI_APP" ]; then
    echo "gui: $GUI_APP is missing; build the Zibro target first" >&2
    exit 1
  fi
  mkdir -p "$GUI_SHOTS"
  : > "$GUI_SHOTS/passed.txt"
  trap gui_cleanup EXIT
}

gui_start() {
  GUI_NAME="$1"
  shift
  GUI_HOME="$(mktemp -d "${TMPDIR:-/tmp}/zibro-gui-home-XXXXXX")"
  GUI_HOMES+=("$GUI_HOME")
  GUI_WIN=""
  GUI_EXIT=""
  GUI_LAST_SHOT=""
  rm -f "$GUI_SHOTS/$GUI_NAME".*
  if [ -n "${GUI_BEFORE_START:-}" ]; then
    "$GUI_BEFORE_START" "$GUI_HOME"
  fi
  # Each start has a runtime folder of its own, also on a home copied from an earlier run.
  rm -rf "$GUI_HOME/runtime"
  mkdir -m 700 "$GUI_HOME/runtime"
  env "$@" HOME="$GUI_HOME" XDG_CONFIG_HOME="$GUI_HOME/.config" XDG_DATA_HOME="$GUI_HOME/.local/share" \
    XDG_CACHE_HOME="$GUI_HOME/.cache" XDG_STATE_HOME="$GUI_HOME/.local/state" XDG_RUNTIME_DIR="$GUI_HOME/runtime" \
    "$GUI_APP" >"$GUI_SHOTS/$GUI_NAME.out" 2>"$GUI_SHOTS/$GUI_NAME.err" </dev/null &
  GUI_PID=$!
  GUI_STARTED=$SECONDS
}

gui_running() { [ -n "$GUI_PID" ] && kill -0 "$GUI_PID" 2>/dev/null; }

gui_wait_window() {
  local deadline=$((SECONDS + ${1:-120}))
  while [ $SECONDS -lt $deadline ]; do
    if ! gui_running; then
      gui_fail "$GUI_NAME: the program ended before its window showed (see $GUI_SHOTS/$GUI_NAME.err)"
      return 1
    fi
    # By process, so a window of another program named Zibro is never taken.
    GUI_WIN="$(xdotool search --onlyvisible --pid "$GUI_PID" --name '^Zibro$' 2>/dev/null | head -n 1 || true)"
    if [ -n "$GUI_WIN" ]; then
      gui_pass "$GUI_NAME: main window $GUI_WIN visible after $((SECONDS - GUI_STARTED)) s"
      return 0
    fi
    sleep 0.5
  done
  gui_fail "$GUI_NAME: no visible window named Zibro within ${1:-120} s"
  return 1
}

# The screen where the window is, as a person sees it: popovers and menus are
# windows of their own, which a picture of the window alone shows black.
gui_grab() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$GUI_WIN")" || return 1
  timeout 20 import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$1"
}

# The window's width in pixels; empty when it is gone.
gui_window_width() {
  xdotool getwindowgeometry --shell "$GUI_WIN" 2>/dev/null | sed -n 's/^WIDTH=//p' || true
}

# Prints "standard-deviation colour-count" of a picture.
gui_picture_spread() {
  convert "$1" -format '%[fx:standard_deviation] %k' info: 2>/dev/null
}

# xdotool with a pause between a pointer move and the press that follows it:
# a press right after the pointer lands is sometimes lost under a loaded
# virtual display.
gui_xdotool() {
  local args=() last="" a
  for a in "$@"; do
    case "$a" in
      click|mousedown)
        if [ "$last" = mousemove ]; then args+=(sleep 0.2); fi
        last="$a" ;;
      mousemove|mouseup|key|keydown|keyup|type|sleep|search|windowactivate|windowfocus) last="$a" ;;
    esac
    args+=("$a")
  done
  xdotool "${args[@]}"
}

gui_view() {
  local name="$1"
  shift
  if [ -z "$GUI_WIN" ]; then
    gui_fail "$name: no window to photograph"
    return 1
  fi
  local acted=no
  if [ $# -gt 0 ]; then
    gui_settle "$name"
    if ! gui_xdotool "$@"; then
      gui_fail "$name: xdotool $* failed"
      return 1
    fi
    acted=yes
  fi
  # The window may still be drawing (splash, first layout): retry for a while.
  # An action whose window has not changed after 10 s was lost (a loaded
  # virtual display drops an event now and then): it is sent once more.
  local shot="$GUI_SHOTS/$name.png" spread="" stddev colours deadline=$((SECONDS + 30))
  local resend=$((SECONDS + 10)) resent=no
  while :; do
    sleep 1
    if gui_grab "$shot" 2>"$GUI_SHOTS/$name.import.err"; then
      spread="$(gui_picture_spread "$shot" || true)"
      read -r stddev colours <<<"$spread"
      if awk -v s="${stddev:-0}" -v c="${colours:-0}" -v ms="$GUI_MIN_STDDEV" -v mc="$GUI_MIN_COLOURS" \
        'BEGIN { exit !(s > ms && c > mc) }' && { [ "$acted" = no ] || gui_changed "$GUI_LAST_SHOT" "$shot"; }; then
        rm -f "$GUI_SHOTS/$name.import.err"
        gui_pass "$name: $shot shows the window (standard deviation $stddev, $colours colours)"
        GUI_LAST_SHOT="$shot"
        return 0
      fi
    fi
    if [ $SECONDS -ge $deadline ] || ! gui_running; then
      break
    fi
    if [ "$acted" = yes ] && [ "$resent" = no ] && [ $SECONDS -ge $resend ] && [ -n "$spread" ] \
      && ! gui_changed "$GUI_LAST_SHOT" "$shot"; then
      resent=yes
      deadline=$((SECONDS + 20))
      echo "gui: $name: the window did not change in 10 s; the action is sent once more" >&2
      gui_xdotool "$@" || true
    fi
  done
  if [ "$acted" = yes ] && [ -n "$spread" ] && ! gui_changed "$GUI_LAST_SHOT" "$shot"; then
    gui_fail "$name: $shot is the same as $GUI_LAST_SHOT: xdotool $* changed nothing"
  else
    gui_fail "$name: $shot looks blank (standard deviation ${stddev:-?}, ${colours:-?} colours; floors $GUI_MIN_STDDEV, $GUI_MIN_COLOURS)"
  fi
  return 1
}

# True when two screenshots differ in more than a few pixels (or there is no
# earlier one to compare with).
# Before an action: waits (up to 4 s) until two grabs half a second apart
# show the same picture, so the action meets a window that has finished the
# last one's work (a slow build may still be handling it). Steps whose change
# came from a command before them are still judged against the last step's
# picture.
gui_settle() {
  local a="$GUI_SHOTS/$1.settling-a.png" b="$GUI_SHOTS/$1.settling-b.png" deadline=$((SECONDS + 4))
  if gui_grab "$a" 2>/dev/null; then
    while [ $SECONDS -lt $deadline ]; do
      sleep 0.5
      gui_grab "$b" 2>/dev/null || break
      gui_changed "$a" "$b" || break
      mv -f "$b" "$a"
    done
  fi
  rm -f "$a" "$b"
}

gui_changed() {
  [ -n "$1" ] && [ -f "$1" ] || return 0
  local differing
  differing="$(compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1 >/dev/null || true)"
  awk -v d="${differing%% *}" 'BEGIN { exit !(d + 0 > 50) }'
}

gui_wait_exit() {
  local deadline=$((SECONDS + ${1:-60}))
  while gui_running && [ $SECONDS -lt $deadline ]; do
    sleep 0.2
  done
  if gui_running; then
    gui_fail "$GUI_NAME: still running ${1:-60} s after it was asked to quit (threads in $GUI_SHOTS/$GUI_NAME.stack)"
    eu-stack -p "$GUI_PID" >"$GUI_SHOTS/$GUI_NAME.stack" 2>&1 || true
    # The whole screen as it stood: what lay where the last click went.
    timeout 20 import -window root "$GUI_SHOTS/$GUI_NAME-stuck.png" 2>/dev/null || true
    head -n 40 "$GUI_SHOTS/$GUI_NAME.stack" | sed 's/^/gui:   /'
    kill -KILL "$GUI_PID" 2>/dev/null || true
  fi
  GUI_EXIT=0
  wait "$GUI_PID" || GUI_EXIT=$?
  GUI_PID=""
  cp "$GUI_HOME/.local/state/Zibro/logs/zibro_debug.log" "$GUI_SHOTS/$GUI_NAME.log" 2>/dev/null || true
}

gui_close_window() {
  if [ -z "$GUI_WIN" ]; then
    gui_fail "$GUI_NAME: no window to close"
    return 1
  fi
  # A click on the title bar's close button, the rightmost 40-pixel slot of
  # the 28-pixel bar, 4 pixels from the edge. (A WM_DELETE_WINDOW message
  # goes unheard on a display without a window manager: the program looks
  # the protocol atoms up only where they exist already. xdotool's
  # windowclose destroys the window under the program.)
  # Raised first: another of the program's windows (the session graph's)
  # may lie over the button.
  local width
  width="$(gui_window_width)"
  xdotool windowraise "$GUI_WIN" sleep 0.5 2>/dev/null || true
  if [ -z "$width" ] || ! xdotool mousemove --window "$GUI_WIN" $((width - 24)) 14 click 1; then
    gui_fail "$GUI_NAME: could not click the close button of window $GUI_WIN"
  fi
  gui_wait_exit "${1:-60}"
}

gui_wait_log() {
  local text="$1" deadline=$((SECONDS + ${2:-120}))
  local log="$GUI_HOME/.local/state/Zibro/logs/zibro_debug.log"
  while [ $SECONDS -lt $deadline ]; do
    if grep -qF -- "$text" "$log" 2>/dev/null; then
      gui_pass "$GUI_NAME: running after $((SECONDS - GUI_STARTED)) s (the log says \"$text\")"
      return 0
    fi
    if ! gui_running; then
      gui_fail "$GUI_NAME: the program ended before its log said \"$text\" (see $GUI_SHOTS/$GUI_NAME.err)"
      return 1
    fi
    sleep 0.5
  done
  gui_fail "$GUI_NAME: the log did not say \"$text\" within ${2:-120} s"
  return 1
}

gui_start_editor() {
  local name="$1" port="$2"
  shift 2
  gui_start "$name" ZIBRO_COMMAND_PORT="$port" ZIBRO_NO_OPENGL=1 "$@"
  if ! gui_wait_window 180; then
    gui_signal KILL 10
    return 1
  fi
  gui_ping "$port" 60
  sleep 3 # the splash holds for 1.5 s, then fades
  xdotool mousemove --window "$GUI_WIN" 700 600 2>/dev/null || true
}

gui_signal() {
  kill "-$1" "$GUI_PID" 2>/dev/null || gui_fail "$GUI_NAME: could not send SIG$1"
  gui_wait_exit "${2:-60}"
}

gui_expect_exit() {
  if [ "$GUI_EXIT" = "$1" ]; then
    gui_pass "$GUI_NAME: exit status $GUI_EXIT"
  else
    gui_fail "$GUI_NAME: exit status $GUI_EXIT, expected $1 (see $GUI_SHOTS/$GUI_NAME.err)"
  fi
}

gui_expect_settings() {
  local settings="$GUI_HOME/.config/Zibro.settings"
  if [ ! -s "$settings" ]; then
    gui_fail "$GUI_NAME: $settings was not written"
  elif ! grep -q 'name="filterState"' "$settings"; then
    gui_fail "$GUI_NAME: $settings holds no processor state (filterState)"
  else
    cp "$settings" "$GUI_SHOTS/$GUI_NAME.settings"
    gui_pass "$GUI_NAME: $settings holds the processor's state"
  fi
}

gui_summary() {
  local f
  for f in "${GUI_FAILURES[@]}"; do
    echo "gui: failed: $f"
  done
  echo "gui: $GUI_PASSED passed (listed in $GUI_SHOTS/passed.txt), $GUI_FAILED failed"
  [ "$GUI_FAILED" -eq 0 ]
}

gui_free_port() {
  local port
  for port in $(seq $((20000 + $$ % 20000)) 65000); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

gui_expect_change() {
  if gui_changed "$2" "$3"; then
    gui_pass "$1: $3 differs from $2"
  else
    gui_fail "$1: $3 is the same as $2"
  fi
}

gui_ping() {
  local port="$1" deadline=$((SECONDS + ${2:-60})) reply=""
  while [ $SECONDS -lt $deadline ] && gui_running; do
    # A connection that fails ends the helper: bash would go on and write the
    # request into whatever fd 3 it inherited.
    reply="$(bash -c "exec 3<>/dev/tcp/127.0.0.1/$port || exit 1; printf '{\"method\":\"ping\",\"id\":1}\\n' >&3; cat <&3" 2>/dev/null || true)"
    if [ "$reply" = '{"id": 1, "result": "\"pong\""}' ]; then
      gui_pass "$GUI_NAME: the command server answered a ping $((SECONDS - GUI_STARTED)) s after the start"
      return 0
    fi
    sleep 0.2
  done
  gui_fail "$GUI_NAME: no ping answer on port $port (last reply: ${reply:-none})"
  return 1
}

gui_command() {
  GUI_REQUEST="$2" bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$0" || exit 1; printf "%s\n" "$GUI_REQUEST" >&3; cat <&3' "$1" 2>/dev/null || true
}

gui_command_picture() {
  local name="$1" port="$2" request="$3" blank_ok="${4:-}" shot="$GUI_SHOTS/$1.png" reply size spread stddev colours
  reply="$(gui_command "$port" "$request")"
  echo "$reply" >"$GUI_SHOTS/$name.reply"
  if ! grep -q '"ok": true' <<<"$reply"; then
    gui_fail "$name: the command did not succeed: ${reply:-no reply}"
    return 1
  fi
  size="$(identify -format '%wx%h' "$shot" 2>/dev/null || true)"
  if [ -z "$size" ]; then
    gui_fail "$name: $shot is no picture"
    return 1
  fi
  if [ -n "$blank_ok" ]; then
    gui_pass "$name: $shot written ($size)"
    return 0
  fi
  spread="$(gui_picture_spread "$shot" || true)"
  read -r stddev colours <<<"$spread"
  if awk -v s="${stddev:-0}" -v c="${colours:-0}" -v ms="$GUI_MIN_STDDEV" -v mc="$GUI_MIN_COLOURS" \
    'BEGIN { exit !(s > ms && c > mc) }'; then
    gui_pass "$name: $shot shows something ($size, standard deviation $stddev, $colours colours)"
    return 0
  fi
  gui_fail "$name: $shot looks blank (standard deviation ${stddev:-?}, ${colours:-?} colours)"
  return 1
}
