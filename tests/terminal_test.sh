#!/bin/sh
# The terminal mode as a player uses it, in tmux: the menu's controls numbered, typed numbers
# tapping them into frame 96, q to quit, a relaunch that resumes and ends at end of input; and
# the window mode falling back to the terminal without a display.
set -u
app=$1
work=$(mktemp -d)
sock="school-story-test-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

screen() { tmux -L "$sock" capture-pane -p -t story 2>/dev/null; }
# Waits (60 s at most, for the sanitizer build) until the screen shows the text.
wait_screen() {
  i=0
  while [ $i -lt 600 ]; do
    screen | grep -qF -- "$1" && return 0
    i=$((i + 1))
    sleep 0.1
  done
  return 1
}
wait_gone() {
  i=0
  while [ $i -lt 600 ]; do
    tmux -L "$sock" has-session -t story 2>/dev/null || return 0
    i=$((i + 1))
    sleep 0.1
  done
  return 1
}
type_line() { tmux -L "$sock" send-keys -t story "$1" Enter; }

tmux -L "$sock" new-session -d -s story -x 120 -y 40 \
  "env -u DISPLAY '$app' --terminal --trace --data-dir '$work/data' 2>'$work/first.err'; sleep 0.5"
wait_screen "[frame 81] Main menu" || fail "the title sequence did not reach the menu: $(screen)"
wait_screen "1) Play  (ButtonPlay)" || fail "the menu's controls are not numbered: $(screen)"
screen | grep -qF "5) Twitter  (twitter)" || fail "the menu lacks its social buttons"
type_line 9
wait_screen "Type a number from 1 to 5" || fail "a number off the list was not refused"
type_line 1
wait_screen "[frame 85] Play prelude" || fail "1 did not tap Play: $(screen)"
type_line 1
wait_screen "[frame 91] Play prelude" || fail "1 did not tap Next on 85"
type_line 1
wait_screen "[frame 96] Episode 1 of 16 - Dialogue" || fail "the prelude did not reach 96: $(screen)"
type_line q
wait_gone || fail "q did not end the app"
grep -qx 'save 96' "$work/first.err" || fail "no save 96 in the trace"
[ "$(tail -1 "$work/first.err")" = "exit" ] || fail "the trace does not end with exit"
[ "$(grep -c '^enter ' "$work/first.err")" -eq 84 ] || fail "expected frames 1-81, 85, 91, 96"

# A relaunch resumes at 96; the end of input (Ctrl-D) is a key press.
tmux -L "$sock" new-session -d -s story -x 120 -y 40 \
  "env -u DISPLAY '$app' --terminal --trace --data-dir '$work/data' 2>'$work/again.err'; sleep 0.5"
wait_screen "[frame 96] Episode 1" || fail "the relaunch did not resume at 96: $(screen)"
tmux -L "$sock" send-keys -t story C-d
wait_gone || fail "end of input did not end the app"
grep -q '^enter 2$' "$work/again.err" && fail "the relaunch played the title sequence"
[ "$(tail -1 "$work/again.err")" = "exit" ] || fail "the relaunch's trace does not end with exit"

# The window mode without a display plays in the terminal.
env -u DISPLAY -u WAYLAND_DISPLAY "$app" --window --data-dir "$work/data" < /dev/null \
  > "$work/fallback.out" 2> "$work/fallback.err"
[ $? -eq 0 ] || fail "the fallback did not end normally"
grep -q 'playing in the terminal' "$work/fallback.err" || fail "no fallback note: $(cat "$work/fallback.err")"
grep -qF '[frame 96] Episode 1' "$work/fallback.out" || fail "the fallback did not show frame 96"
grep -q 'LeakSanitizer\|ERROR: ' "$work"/*.err && fail "sanitizer report: $(cat "$work"/*.err)"

[ $failures -eq 0 ] && echo "terminal: all checks passed"
exit $failures
