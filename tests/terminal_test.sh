#!/bin/sh
# The terminal mode as a player uses it, in tmux: the keys told once, each frame listing only
# the keys that apply there (Enter on the menu is Play, r only beside Restart), Enter going on
# through the prelude into frame 96, m for the sound kept in the XDG config folder, q to quit
# with where the next launch opens the story, a relaunch that welcomes the player back and ends
# at end of input; warning lines that never break the prompt and the advertising log only with
# --trace; word wrapping at 40 and 80 columns; Ctrl-C and SIGTERM with the audio open; the
# progress line fitted to 40 and 30 columns with its end showing; a 64 MB line; and the window
# mode falling back to the terminal without a display.
set -u
app=$1
work=$(mktemp -d)
sock="school-story-test-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The pane's text, each character one byte (awk's length counts bytes): the few characters of
# more than one byte this app writes are put as one.
screen() { tmux -L "$sock" capture-pane -p -t story 2>/dev/null | sed 's/…/~/g; s/♪/~/g; s/✓/~/g; s/✗/~/g; s/·/~/g; s/—/~/g'; }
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

export XDG_CONFIG_HOME="$work/config"
start 120 "env -u DISPLAY '$app' --terminal --trace --data-dir '$work/data' 2>'$work/first.err'"
wait_screen "[frame 81] Main menu" || fail "the title sequence did not reach the menu: $(screen)"
wait_screen "[Enter] Play" || fail "Play is not on Enter on the menu: $(screen)"
screen | grep -qF "1) Credits" || fail "the menu's other controls are not numbered: $(screen)"
screen | grep -qF "4) Twitter" || fail "the menu lacks its social buttons"
screen | grep -q '^  \[r\]' && fail "r is offered where there is no Restart: $(screen)"
screen | grep -q "ButtonPlay\|frame 81 of\|TrackRoom" && fail "an internal name shows: $(screen)"
[ "$(screen | grep -c '^Keys:')" -eq 1 ] || fail "the keys are not told once at the start: $(screen)"
type_line 9
wait_screen "Type a number from 1 to 4, Enter or q" || fail "a number off the list was not refused: $(screen)"
type_line r
wait_screen "Type a number from 1 to 4, Enter or q to quit" || fail "r was not refused on the menu"
press_enter
wait_screen "[frame 85] Play prelude" || fail "Enter did not tap Play: $(screen)"
wait_screen "[Enter] Next" || fail "the prelude's Next is not on Enter: $(screen)"
type_line r
wait_screen "Type Enter or q to quit" || fail "r was not refused where there is no Restart: $(screen)"
press_enter
wait_screen "[frame 91] Play prelude" || fail "Enter did not go on from 85"
press_enter
wait_screen "[frame 96] Episode 1" || fail "the prelude did not reach 96: $(screen)"
wait_screen "[r] Restart" || fail "restart is not on r: $(screen)"
[ "$(screen | grep -c '^Keys:')" -eq 1 ] || fail "the keys were told again on a frame: $(screen)"
type_line "?"
wait_screen "? shows this again" || fail "? did not tell the keys"
[ "$(screen | grep -c '^Keys:')" -eq 2 ] || fail "? did not tell the keys once more: $(screen)"
type_line m
wait_screen "Sound off" || fail "m did not turn the sound off: $(screen)"
grep -qx 'sound off' "$work/config/school-story/settings" || fail "the sound setting was not kept in the config folder"
type_line q
wait_gone || fail "q did not end the app"
grep -qx 'save 96' "$work/first.err" || fail "no save 96 in the trace"
[ "$(tail -1 "$work/first.err")" = "exit" ] || fail "the trace does not end with exit"
[ "$(grep -c '^enter ' "$work/first.err")" -eq 84 ] || fail "expected frames 1-81, 85, 91, 96"
grep -q '^sound\|mute' "$work/first.err" && fail "the sound switch shows in the trace"
grep -q 'interstitial' "$work/first.err" || fail "no advertising log with --trace"

# A relaunch resumes at 96 and says so; the end of input (Ctrl-D) is a key press, and the last
# line says where the next launch opens the story. Warnings share the terminal and land above
# the prompt, which stays the last line; the advertising log is for --trace only.
start 120 "env -u DISPLAY SDL_AUDIODRIVER=none '$app' --terminal --data-dir '$work/data'; sleep 5"
wait_screen "Welcome back" || fail "the relaunch did not welcome the player back: $(screen)"
sleep 5  # past the moment the interstitial is ready on a relaunch
screen | grep -q "interstitial\|bannerShown" && fail "advertising log lines without --trace: $(screen)"
[ "$(screen | grep -v '^ *$' | tail -1)" = ">" ] || fail "a line broke the prompt: $(screen)"
tmux -L "$sock" send-keys -t story C-d
wait_screen "The story was closed. Next time: Episode 1 of 16." || fail "the end does not say where the next launch opens: $(screen)"
wait_gone || fail "end of input did not end the app"

# At 40 and 80 columns every line wraps at word boundaries, the keys of each frame are its own,
# and the progress line fits with its end showing.
for cols in 40 80; do
  rm -rf "$work/cols"
  start $cols "env -u DISPLAY '$app' --terminal --data-dir '$work/cols' 2>&1"
  wait_screen "> playing" || fail "$cols columns: no progress line: $(screen)"
  screen | awk -v w=$cols '/^> playing/ && (length($0) >= w || $0 !~ /\]$/) { bad = 1 } END { exit bad }' \
    || fail "$cols columns: the progress line does not fit with its end showing: $(screen)"
  wait_screen "[Enter] Play" || fail "$cols columns: the menu was not reached: $(screen)"
  screen | awk -v w=$cols 'length($0) >= w { bad = 1 } END { exit bad }' || fail "$cols columns: a line is too long: $(screen)"
  # Each wrapped line ends at a whole word: joined again, the help is the help.
  help=$(screen | awk '/^Keys:/ { on = 1 } on { printf "%s%s", sep, $0; sep = " " } /q quits\.$/ { exit }')
  case "$help" in
    "Keys: each screen lists its own. Enter taps the one marked [Enter] (on the menu, Play); a number taps that control; r restarts where [r] Restart is listed; m turns the sound off or on; ? shows this again; q quits.") ;;
    *) fail "$cols columns: the help did not wrap at word boundaries: $help" ;;
  esac
  screen | grep -qF "[house ad] More stories from the maker" || fail "$cols columns: no house ad line: $(screen)"
  press_enter
  wait_screen "[Enter] Next" || fail "$cols columns: Enter did not start the prelude"
  screen | grep -q '^  \[r\]' && fail "$cols columns: r offered on the prelude: $(screen)"
  press_enter
  press_enter
  wait_screen "[r] Restart" || fail "$cols columns: no Restart on episode 1's first frame: $(screen)"
  type_line q
  wait_gone || fail "q did not end the app at $cols columns"
done

# With the audio open (SDL's dummy driver), Ctrl-C and SIGTERM end the app as q does: the trace
# ends with exit. The app is the pane's own process (the shell execs it), so that the signal
# reaches it alone.
for how in C-c TERM; do
  start 120 "sh -c 'echo \$\$ > \"$work/pid\"; exec env -u DISPLAY SDL_AUDIODRIVER=dummy \"$app\" --terminal --trace --data-dir \"$work/sig\" 2>\"$work/$how.err\"'"
  wait_screen "[Enter] Play" || fail "$how: the menu was not reached: $(screen)"
  if [ $how = C-c ]; then tmux -L "$sock" send-keys -t story C-c; else kill -TERM "$(cat "$work/pid")"; fi
  wait_gone || fail "$how did not end the app with the audio open"
  kill -0 "$(cat "$work/pid")" 2>/dev/null && { kill -KILL "$(cat "$work/pid")"; wait_gone; fail "$how: the app is still running"; }
  [ "$(tail -1 "$work/$how.err")" = "exit" ] || fail "$how: the trace does not end with exit: $(tail -3 "$work/$how.err")"
done

# In a terminal narrower than the progress line, the line is fitted to the width with its end
# showing: it never wraps, so no stale copy of it is left above.
start 30 "env -u DISPLAY '$app' --terminal --data-dir '$work/narrow' 2>/dev/null"
wait_screen "> playing" || fail "no progress line at 30 columns: $(screen)"
i=0
while [ $i -lt 20 ]; do
  shown=$(screen)
  [ "$(printf '%s\n' "$shown" | grep -c 'playing')" -le 1 ] || fail "a stale progress line at 30 columns: $shown"
  printf '%s\n' "$shown" | awk '/playing/ && (length($0) > 29 || $0 !~ /\]$/) { bad = 1 } END { exit bad }' \
    || fail "a progress line of 30 columns or more, or cut before its end: $shown"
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
grep -qx 'enter 83' "$work/long.err" || fail "the line after the 64 MB one was not read: $(tail -3 "$work/long.err")"

# The window mode without a display plays in the terminal.
env -u DISPLAY -u WAYLAND_DISPLAY "$app" --window --data-dir "$work/data" < /dev/null \
  > "$work/fallback.out" 2> "$work/fallback.err"
[ $? -eq 0 ] || fail "the fallback did not end normally"
grep -q 'playing in the terminal' "$work/fallback.err" || fail "no fallback note: $(cat "$work/fallback.err")"
grep -qF 'Episode 1 of 16' "$work/fallback.out" || fail "the fallback did not show episode 1"
grep -q 'LeakSanitizer\|ERROR: ' "$work"/*.err && fail "sanitizer report: $(cat "$work"/*.err)"

[ $failures -eq 0 ] && echo "terminal: all checks passed"
exit $failures
