#!/bin/sh
# The terminal mode as a player uses it, in tmux: the menu's controls numbered, Enter going on
# through the prelude into frame 96, q to quit, a relaunch that welcomes the player back and ends
# at end of input; log lines that never break the prompt; word wrapping in 40 columns; Ctrl-C
# and SIGTERM with the audio open; the progress line cut at 30 columns; a 64 MB line; and the
# window mode falling back to the terminal without a display.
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
press_enter() { tmux -L "$sock" send-keys -t story Enter; }
start() { # WIDTH COMMAND
  tmux -L "$sock" new-session -d -s story -x "$1" -y 40 "$2; sleep 0.5"
}

start 120 "env -u DISPLAY '$app' --terminal --trace --data-dir '$work/data' 2>'$work/first.err'"
wait_screen "[frame 81] Main menu" || fail "the title sequence did not reach the menu: $(screen)"
wait_screen "1) Play" || fail "the menu's controls are not numbered: $(screen)"
screen | grep -qF "5) Twitter" || fail "the menu lacks its social buttons"
screen | grep -q "ButtonPlay\|frame 81 of" && fail "an internal name shows: $(screen)"
type_line 9
wait_screen "Type a number from 1 to 5" || fail "a number off the list was not refused"
type_line 1
wait_screen "[frame 85] Play prelude" || fail "1 did not tap Play: $(screen)"
wait_screen "[Enter] Next" || fail "the prelude's Next is not on Enter: $(screen)"
press_enter
wait_screen "[frame 91] Play prelude" || fail "Enter did not go on from 85"
press_enter
wait_screen "[frame 96] Episode 1" || fail "the prelude did not reach 96: $(screen)"
wait_screen "[r] Restart" || fail "restart is not on r: $(screen)"
type_line q
wait_gone || fail "q did not end the app"
grep -qx 'save 96' "$work/first.err" || fail "no save 96 in the trace"
[ "$(tail -1 "$work/first.err")" = "exit" ] || fail "the trace does not end with exit"
[ "$(grep -c '^enter ' "$work/first.err")" -eq 84 ] || fail "expected frames 1-81, 85, 91, 96"

# A relaunch resumes at 96 and says so; the end of input (Ctrl-D) is a key press. The log lines
# share the terminal and land above the prompt, which stays the last line.
start 120 "env -u DISPLAY '$app' --terminal --data-dir '$work/data'"
wait_screen "Welcome back" || fail "the relaunch did not welcome the player back: $(screen)"
wait_screen "interstitialCacheFailed" || fail "no advertising log line on the terminal: $(screen)"
sleep 0.3
[ "$(screen | grep -v '^ *$' | tail -1)" = ">" ] || fail "a log line broke the prompt: $(screen)"
tmux -L "$sock" send-keys -t story C-d
wait_gone || fail "end of input did not end the app"

# At 40 columns the lines wrap at word boundaries.
start 40 "env -u DISPLAY '$app' --terminal --data-dir '$work/data' 2>/dev/null"
wait_screen "Episode 1" || fail "nothing shown at 40 columns: $(screen)"
screen | grep -q '^control, r restarts' || fail "the help line did not wrap at a word: $(screen)"
type_line q
wait_gone || fail "q did not end the app at 40 columns"

# With the audio open (SDL's dummy driver), Ctrl-C and SIGTERM end the app as q does: the trace
# ends with exit. The app is the pane's own process (the shell execs it), so that the signal
# reaches it alone.
for how in C-c TERM; do
  start 120 "sh -c 'echo \$\$ > \"$work/pid\"; exec env -u DISPLAY SDL_AUDIODRIVER=dummy \"$app\" --terminal --trace --data-dir \"$work/sig\" 2>\"$work/$how.err\"'"
  wait_screen "1) Play" || fail "$how: the menu was not reached: $(screen)"
  if [ $how = C-c ]; then tmux -L "$sock" send-keys -t story C-c; else kill -TERM "$(cat "$work/pid")"; fi
  wait_gone || fail "$how did not end the app with the audio open"
  kill -0 "$(cat "$work/pid")" 2>/dev/null && { kill -KILL "$(cat "$work/pid")"; wait_gone; fail "$how: the app is still running"; }
  [ "$(tail -1 "$work/$how.err")" = "exit" ] || fail "$how: the trace does not end with exit: $(tail -3 "$work/$how.err")"
done

# In a terminal narrower than the progress line, the line is cut to the width: it never wraps,
# so no stale copy of it is left above.
start 30 "env -u DISPLAY '$app' --terminal --data-dir '$work/narrow' 2>/dev/null"
wait_screen "> playing" || fail "no progress line at 30 columns: $(screen)"
i=0
while [ $i -lt 20 ]; do
  shown=$(screen)
  [ "$(printf '%s\n' "$shown" | grep -c 'playing')" -le 1 ] || fail "a stale progress line at 30 columns: $shown"
  printf '%s\n' "$shown" | awk '/playing/ && length($0) > 29 { bad = 1 } END { exit bad }' \
    || fail "a progress line of 30 columns or more: $shown"
  i=$((i + 1))
  sleep 0.1
done
tmux -L "$sock" kill-session -t story 2>/dev/null

# A 64 MB line is read once, refused by its length, and the story goes on to the next line.
{ head -c 67108864 /dev/zero | tr '\0' x; printf '\n1\nq\n'; } | env -u DISPLAY "$app" --terminal --trace \
  --data-dir "$work/long" > "$work/long.out" 2> "$work/long.err" &
long=$!
i=0
while [ $i -lt 1200 ] && kill -0 $long 2>/dev/null; do i=$((i + 1)); sleep 0.1; done
kill -0 $long 2>/dev/null && { kill $long; fail "a 64 MB line stalled the story for two minutes"; }
wait $long || fail "the app ended with status $? after a 64 MB line"
grep -qx 'That line is longer than 65536 bytes; it is ignored.' "$work/long.out" \
  || fail "no message for a 64 MB line: $(tail -c 300 "$work/long.out")"
grep -qx 'enter 85' "$work/long.err" || fail "the line after the 64 MB one was not read: $(tail -3 "$work/long.err")"

# The window mode without a display plays in the terminal.
env -u DISPLAY -u WAYLAND_DISPLAY "$app" --window --data-dir "$work/data" < /dev/null \
  > "$work/fallback.out" 2> "$work/fallback.err"
[ $? -eq 0 ] || fail "the fallback did not end normally"
grep -q 'playing in the terminal' "$work/fallback.err" || fail "no fallback note: $(cat "$work/fallback.err")"
grep -qF 'Episode 1 of 16' "$work/fallback.out" || fail "the fallback did not show episode 1"
grep -q 'LeakSanitizer\|ERROR: ' "$work"/*.err && fail "sanitizer report: $(cat "$work"/*.err)"

[ $failures -eq 0 ] && echo "terminal: all checks passed"
exit $failures
