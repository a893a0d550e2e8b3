#!/usr/bin/env bash
# The native window under Xvfb: it opens, the page bridge arms the quit confirmation only for
# a real boolean, closing while armed asks first ("Annuler" keeps the window and the server,
# "Quitter" closes), closing while not armed closes at once, and the startup folder is gone
# afterwards. SIGTERM, SIGINT and SIGHUP end the run as closing does, without the question
# (even while it is shown), within 5 seconds, leaving no startup folder.
#
# Usage: window_test.sh VELUMO_BINARY WM_DELETE_HELPER SOURCE_DIR [SCREENSHOT.png]
set -uo pipefail

# A desktop session always has a session bus. Without one the toolkit starts one itself (D-Bus
# autolaunch), forking the many-threaded program at start, which under a sanitizer can hang the
# child and with it the start: the window runs on a bus of its own, as on a desktop.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${VELUMO_TEST_OWN_BUS:-}" ] &&
  command -v dbus-run-session >/dev/null; then
  VELUMO_TEST_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

velumo=$1
wm_delete=$2
source_dir=$3
screenshot=${4:-}

for tool in Xvfb xdotool xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed"
    exit 0
  fi
done

sandbox=$(mktemp -d /tmp/velumo-window-test-XXXXXX)
failures=0
passed=0
xvfb_pid=""
app_pid=""

cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$sandbox"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passed=$((passed + 1)); }

# Xvfb picks a free display itself and writes its number once it accepts connections: no
# collision with another X server of the machine, and no window started before the screen.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$sandbox/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
  [ -s "$sandbox/display" ] && grep -q '^[0-9][0-9]*$' "$sandbox/display" && break
  sleep 0.1
done
if ! grep -q '^[0-9][0-9]*$' "$sandbox/display" 2>/dev/null; then
  echo "FAIL: Xvfb did not start within 30 s"
  exit 1
fi
export DISPLAY=":$(cat "$sandbox/display")"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# A copy of the resources whose setup page calls the bridge with a given value once loaded.
resources=$sandbox/resources
mkdir -p "$resources"
cp -r "$source_dir/templates" "$source_dir/static" "$source_dir/schema" "$resources/"

# Starts the window with the setup page calling setDirty(VALUE); sets app_pid and window_id.
# A start that found no display (the X server too busy to answer, on a loaded machine) is
# tried once more: what is tested here is the window, not the X server.
start_window() {
  start_window_once "$1"
  if [ -z "$window_id" ] && grep -q 'Aucun affichage disponible' "$sandbox/err.txt"; then
    echo "note: no display at the first try, started again"
    kill -9 "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    rm -rf "$sandbox"/tmp/velumo-startup-*
    start_window_once "$1"
  fi
}

start_window_once() {
  local value=$1
  if [ "$value" = "none" ]; then
    cp "$source_dir/templates/setup.html" "$resources/templates/setup.html"
  elif [ "$value" = "folder" ]; then
    # Asks for the folder dialog as the setup page's button does.
    cat >"$resources/templates/setup.html" <<EOF
<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Essai</title></head>
<body><script>
window.addEventListener("load", function () {
  fetch("/settings/change-data-directory", {method: "POST",
    headers: {"Content-Type": "application/json"}, body: "{}"});
});
</script></body></html>
EOF
  else
    cat >"$resources/templates/setup.html" <<EOF
<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Essai</title></head>
<body><p id="state">chargé</p><script>
window.addEventListener("load", function () {
  setTimeout(function () {
    window.velumoBridge.setDirty($value);
    document.getElementById("state").textContent = "appelé";
  }, 200);
});
</script></body></html>
EOF
  fi
  export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_CACHE_HOME=$sandbox/cache \
    XDG_DATA_HOME=$sandbox/data TMPDIR=$sandbox/tmp GSETTINGS_BACKEND=memory \
    VELUMO_SETTINGS_DIR=$sandbox/settings VELUMO_RESOURCE_DIR=$resources
  unset VELUMO_DATA_DIR
  mkdir -p "$HOME" "$TMPDIR"
  "$velumo" >"$sandbox/out.txt" 2>"$sandbox/err.txt" &
  app_pid=$!
  window_id=""
  # A sanitizer build with a cold font cache can take a good half-minute to show its window.
  for _ in $(seq 600); do
    window_id=$(xdotool search --onlyvisible --name '^Velumo$' 2>/dev/null | head -n 1)
    [ -n "$window_id" ] && break
    sleep 0.1
  done
  # Let the page load and its script call the bridge.
  sleep 4
}

visible_windows() { xdotool search --onlyvisible --name '^Velumo$' 2>/dev/null | wc -l; }

# Every caller expects the exit: waiting long costs nothing when it comes.
wait_exit() {
  for _ in $(seq 300); do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  return 1
}

startup_folders() { find "$sandbox/tmp" -maxdepth 1 -name 'velumo-startup-*' | wc -l; }

# 1. The window opens on the setup page; closing it while not armed closes at once.
start_window none
if [ -z "$window_id" ]; then
  fail "no window titled Velumo appeared"
  cat "$sandbox/err.txt"
  kill -9 "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  rm -rf "$sandbox"/tmp/velumo-startup-*
else
  pass "the window opens"
  geometry=$(xdotool getwindowgeometry "$window_id" | sed -n 's/.*Geometry: //p')
  [ "$geometry" = "1440x920" ] && pass "initial size 1440x920" || fail "initial size is $geometry"
  [ "$(startup_folders)" = 1 ] && pass "startup folder present" || fail "no startup folder"
  # The desktop entry's StartupWMClass: the shell groups the window under the menu entry.
  wm_class=$(xprop -id "$window_id" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
  [ "$wm_class" = '"velumo", "ch.velumo.Velumo"' ] && pass "window class ch.velumo.Velumo" ||
    fail "window class is $wm_class"
  if [ -n "$screenshot" ] && command -v import >/dev/null; then
    import -window root "$screenshot" 2>/dev/null
  fi
  "$wm_delete" "$window_id"
  wait_exit && pass "not armed: closes at once" || fail "not armed: did not close"
  [ "$(startup_folders)" = 0 ] && pass "startup folder removed" || fail "startup folder left"
fi

# 2. Values that are not booleans never arm the confirmation.
for value in 1 '"true"' null; do
  start_window "$value"
  if [ -z "$window_id" ]; then
    fail "setDirty($value): no window appeared"
    cat "$sandbox/err.txt"
  else
    "$wm_delete" "$window_id"
    wait_exit && pass "setDirty($value) does not arm" ||
      fail "setDirty($value) armed the confirmation"
  fi
  kill -9 "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  rm -rf "$sandbox"/tmp/velumo-startup-*  # left by a run that had to be killed
done

# 3. true arms it: the question comes, Annuler (Escape) keeps the window, Quitter closes.
start_window true
"$wm_delete" "$window_id"
sleep 1
if [ "$(visible_windows)" -ge 2 ] && kill -0 "$app_pid" 2>/dev/null; then
  pass "armed: the question is asked"
  dialog=$(xdotool search --onlyvisible --name '^Velumo$' | grep -v "^$window_id\$" | head -n 1)
  xdotool windowfocus --sync "$dialog" key Escape
  sleep 1
  if kill -0 "$app_pid" 2>/dev/null && [ "$(visible_windows)" = 1 ]; then
    pass "Annuler keeps the window open"
  else
    fail "Annuler closed the window"
  fi
  "$wm_delete" "$window_id"
  sleep 1
  dialog=$(xdotool search --onlyvisible --name '^Velumo$' | grep -v "^$window_id\$" | head -n 1)
  # "Quitter" is the button after the default "Annuler".
  xdotool windowfocus --sync "$dialog" key Tab key Return
  wait_exit && pass "Quitter closes the window" || fail "Quitter did not close the window"
  [ "$(startup_folders)" = 0 ] && pass "startup folder removed after Quitter" ||
    fail "startup folder left after Quitter"
else
  fail "armed: no question before closing"
fi
kill -9 "$app_pid" 2>/dev/null

# 4. Stop signals close the window like the close button, but never ask, even while armed or
#    while the question is open; the server stops and the startup folder goes within 5 s.
wait_exit_5s() {
  for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  return 1
}
for case in TERM INT HUP TERM-while-asking; do
  start_window true
  if [ "$case" = TERM-while-asking ]; then
    "$wm_delete" "$window_id"
    sleep 1
    kill -TERM "$app_pid"
  else
    kill -"$case" "$app_pid"
  fi
  if wait_exit_5s; then
    pass "SIG$case ends the run within 5 s without asking"
    [ "$(startup_folders)" = 0 ] && pass "SIG$case: startup folder removed" ||
      fail "SIG$case: startup folder left"
  else
    fail "SIG$case did not end the run within 5 s"
  fi
  kill -9 "$app_pid" 2>/dev/null
done

# 5. Quitting while the folder dialog is open. The close button of the window waits for the
#    dialog (it is modal): the teacher cancels it and closes the window at once. A stop signal
#    (a logout) answers the dialog itself. Either way the request thread that waited for the
#    dialog returns while the window goes, and must find the window still there (a sanitizer
#    build reports a use after free otherwise). The run ends cleanly within 5 s.
#    Once a file dialog has been shown, the toolkit keeps allocations of its own (D-Bus, GLib,
#    JavaScriptCore) until the process ends, which a sanitizer build reports as leaks at exit;
#    they are not ours, so these two runs check use after free and a clean exit, not leaks.
folder_dialog() { xdotool search --onlyvisible --name '^Choisir le dossier$' 2>/dev/null | head -n 1; }
asan_options_before=${ASAN_OPTIONS-}
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for case in close TERM; do
  start_window folder
  dialog=""
  for _ in $(seq 100); do
    dialog=$(folder_dialog)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  if [ -z "$dialog" ]; then
    fail "$case: the folder dialog did not open"
    kill -9 "$app_pid" 2>/dev/null
    continue
  fi
  if [ "$case" = close ]; then
    "$wm_delete" "$window_id"
    sleep 1
    if kill -0 "$app_pid" 2>/dev/null && [ -n "$(folder_dialog)" ]; then
      pass "the close button waits for the folder dialog"
    else
      fail "the close button did not wait for the folder dialog"
    fi
    xdotool windowfocus --sync "$dialog" key Escape
    "$wm_delete" "$window_id"
  else
    kill -TERM "$app_pid"
  fi
  ended=no
  for _ in $(seq 50); do
    kill -0 "$app_pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.1
  done
  if [ "$ended" = yes ]; then
    wait "$app_pid" 2>/dev/null
    status=$?
    if [ "$status" = 0 ] && ! grep -q 'Sanitizer\|runtime error' "$sandbox/err.txt"; then
      pass "$case while the folder dialog is open: the run ends cleanly"
    else
      fail "$case while the folder dialog is open: exit status $status"
      cat "$sandbox/err.txt"
    fi
    [ "$(startup_folders)" = 0 ] && pass "$case during the dialog: startup folder removed" ||
      fail "$case during the dialog: startup folder left"
  else
    fail "$case while the folder dialog is open: the run did not end within 5 s"
  fi
  kill -9 "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  rm -rf "$sandbox"/tmp/velumo-startup-*  # left by a run that had to be killed
done
export ASAN_OPTIONS="$asan_options_before"

echo "$passed passed, $failures failed"
[ "$failures" = 0 ]
