#!/bin/sh
# The binary as a user runs it: from another folder, with fixtures, bad settings and a script.
set -u
app=$1 fixtures=$2 scripts=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Embedded scenes: the dump works with no source tree in sight.
"$app" --dump-scenes > dump.txt || fail "--dump-scenes exited $?"
head -1 dump.txt | grep -qx '1 | startup | -' || fail "dump does not start with frame 1: $(head -1 dump.txt)"
grep -qx '96 | save | button: show 111; restart: play 2' dump.txt || fail "frame 96 missing from the dump"

# The help names every outside link and fits in 95 columns.
"$app" --help > help.txt || fail "--help exited $?"
for link in facebookLink instagramLink twitterLink clkerLink jewelBeatLink; do
  grep -q "$link" help.txt || fail "--help does not name $link"
done
awk 'length($0) > 95 { bad = 1 } END { exit bad }' help.txt || fail "--help has lines over 95 columns"

# A broken scene set names file and line and refuses to start.
"$app" --scenes "$fixtures/broken" --headless < /dev/null > out.txt 2> err.txt
[ $? -eq 2 ] || fail "broken scenes: expected status 2"
grep -q 'broken/story.scenes:3: show 4: frame 4 is not a scripted frame' err.txt || fail "broken scenes: $(cat err.txt)"
[ -s out.txt ] && fail "broken scenes: nothing may run"

# A scene file that cannot be read (a link that loops, or leads nowhere) is named, status 2.
for target in loop.scenes nowhere; do
  mkdir -p "links-$target"
  cp "$fixtures/tiny/story.scenes" "links-$target/"
  ln -s "$target" "links-$target/loop.scenes"
  "$app" --scenes "links-$target" --headless < /dev/null > out.txt 2> err.txt
  status=$?
  [ $status -eq 2 ] || fail "a .scenes link to $target: expected status 2, got $status"
  grep -q "^school-story: links-$target/loop.scenes: " err.txt || fail "a .scenes link to $target: $(cat err.txt)"
  [ -s out.txt ] && fail "a .scenes link to $target: nothing may run"
done
"$app" --scenes links-loop.scenes/loop.scenes --headless < /dev/null > /dev/null 2> err.txt
[ $? -eq 2 ] || fail "--scenes naming a looping link: expected status 2"
grep -q 'loop.scenes: Too many levels of symbolic links' err.txt || fail "looping link: $(cat err.txt)"

# Settings that are not of their form are refused with status 2.
for args in "--link-host facebookLink=evil.com/x" "--link-host twitterLink=\$(id)" \
    "--link-host nope=a.com" "--banner-unit pub-1/2" "--interstitial-unit x" "--bogus" "--data-dir"; do
  # shellcheck disable=SC2086
  "$app" --headless $args < /dev/null > /dev/null 2> err.txt
  [ $? -eq 2 ] || fail "'$args' should be refused with status 2"
  grep -q '^school-story: ' err.txt || fail "'$args' gave no message"
done

# An empty --data-dir is refused too, and touches no store, the default one included.
printf 'run\ntap go\n' | XDG_DATA_HOME="$work/empty-dir" "$app" --headless --scenes "$fixtures/tiny" \
  --data-dir '' > /dev/null 2> err.txt
[ $? -eq 2 ] || fail "--data-dir '' should be refused with status 2"
grep -q '^school-story: --data-dir needs a folder' err.txt || fail "--data-dir '': $(cat err.txt)"
[ -e "$work/empty-dir" ] && fail "--data-dir '' used the default folder"

# A scripted session on a fixture, then a relaunch that resumes.
printf 'run\ntap facebook\ntap go\nstate\nkey\n' | "$app" --headless --scenes "$fixtures/tiny/story.scenes" \
  --data-dir "$work/data" --link-host facebookLink=fb.example.com > session.txt 2> err.txt
[ $? -eq 0 ] || fail "session status"
grep -qx 'state 5 held' session.txt || fail "session did not reach frame 5: $(cat session.txt err.txt)"
grep -qx 'open https://fb.example.com/brightvale/?ref=br_rs' session.txt || fail "no link in session"
[ -f "$work/data/lastFrame.sqlite" ] || fail "no store file"
printf 'state\n' | "$app" --headless --scenes "$fixtures/tiny" --data-dir "$work/data" | grep -qx 'state 5 held' \
  || fail "relaunch did not resume at 5"

# Standard input that cannot be read (a folder) and standard output that cannot be written
# (a full device, a reader that went away) end the session with a message and status 1.
"$app" --headless --data-dir "$work/io" < / > /dev/null 2> err.txt
[ $? -eq 1 ] || fail "unreadable standard input: expected status 1"
grep -q '^school-story: cannot read standard input' err.txt || fail "unreadable standard input: $(cat err.txt)"
printf 'run\nstate\n' | "$app" --headless --data-dir "$work/io" > /dev/full 2> err.txt
[ $? -eq 1 ] || fail "standard output on /dev/full: expected status 1"
grep -q '^school-story: cannot write the trace to standard output' err.txt || fail "/dev/full: $(cat err.txt)"
awk 'BEGIN { for (i = 0; i < 200000; i++) print "state" }' > states.txt
(trap '' PIPE; { "$app" --headless --data-dir "$work/io" < states.txt 2> err.txt; echo $? > status.txt; } \
  | head -c 1 > /dev/null)
[ "$(cat status.txt)" = 1 ] || fail "a closed pipe on standard output: expected status 1, got $(cat status.txt)"
grep -q '^school-story: cannot write the trace to standard output' err.txt || fail "closed pipe: $(cat err.txt)"

# A 100 MB line is refused by its length without being echoed; a bad word is echoed short and
# escaped.
{ head -c 100000000 /dev/zero | tr '\0' x; echo; } | "$app" --headless --data-dir "$work/io" > /dev/null 2> err.txt
[ $? -eq 2 ] || fail "a 100 MB line: expected status 2"
grep -qx 'school-story: line 1: the line is longer than 65536 bytes' err.txt || fail "a 100 MB line: $(head -c 300 err.txt)"
printf 'jump\033]0;title\007%s\n' "$(head -c 5000 /dev/zero | tr '\0' y)" \
  | "$app" --headless --data-dir "$work/io" > /dev/null 2> err.txt
[ "$(wc -c < err.txt)" -lt 200 ] || fail "a bad word is echoed long: $(wc -c < err.txt) bytes"
grep -q "unknown command 'jump\\\\x1b\]0;title\\\\x07yyy.*(5014 bytes)'" err.txt || fail "a bad word is not escaped: $(cat -v err.txt)"
tr -d '\n' < err.txt | grep -q "$(printf '[\001-\037]')" && fail "control bytes reached stderr: $(cat -v err.txt)"

# XDG_DATA_HOME picks the default folder.
printf 'run\ntap go\n' | XDG_DATA_HOME="$work/xdg" "$app" --headless --scenes "$fixtures/tiny" > /dev/null
[ -f "$work/xdg/school-story/lastFrame.sqlite" ] || fail "XDG_DATA_HOME not used"

# The README's demo script plays the first slice end to end.
"$app" --headless --data-dir "$work/demo" < "$scripts/demo.script" > demo.txt 2> err.txt
[ $? -eq 0 ] || fail "demo exited non-zero: $(cat err.txt)"
grep -qx 'save 96' demo.txt || fail "demo did not reach frame 96"

# Typed at a terminal (a pseudo-terminal here): the help first, a prompt before each line, help
# again on request, and a bad line reported without ending the session. The terminal's echo is
# off: the lines come all at once, and their echo would land wherever script passed them on,
# between a prompt and its answer as well.
printf 'jump\nhelp\nrun\nstate\n' | script -qefc \
  "stty -echo; '$app' --headless --scenes '$fixtures/tiny' --data-dir '$work/typed'" /dev/null > typed.txt 2>&1
status=$?
tr -d '\r' < typed.txt > typed-lf.txt
[ $status -eq 0 ] || fail "typed session exited $status: $(cat typed-lf.txt)"
[ "$(grep -c 'tap CONTROL' typed-lf.txt)" -eq 2 ] || fail "typed session: help not shown at the start and on help"
grep -q "> school-story: unknown command 'jump' (help lists the commands)" typed-lf.txt \
  || fail "typed session: no message for the bad line"
grep -q 'state 3 held' typed-lf.txt || fail "typed session did not go on after the bad line"

# The makers' tools, started through school-story: the shipped story checks clean, a planted
# soft-lock fails with its file and line, the map and the contact sheets are written.
"$app" check > check.txt 2> err.txt
[ $? -eq 0 ] || fail "check of the shipped story exited non-zero: $(cat check.txt err.txt)"
grep -q '^0 errors, ' check.txt || fail "check of the shipped story: $(cat check.txt)"
grep -q '17 checkpoints, 39 choice points, .* 6 endings' check.txt || fail "check summary: $(cat check.txt)"
"$app" check --json > check.json || fail "check --json exited non-zero"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d["summary"]["checkpoints"] == 17' \
  check.json || fail "check --json is not the JSON summary: $(cat check.json)"
"$app" check --scenes "$fixtures/check/soft-lock.scenes" > check.txt 2>&1
[ $? -eq 1 ] || fail "a soft-lock should fail the check with status 1"
grep -q 'soft-lock.scenes:6: error: soft-lock: ' check.txt || fail "soft-lock not named: $(cat check.txt)"
"$app" check --assets "$work/no-such-pack" > /dev/null 2>&1
[ $? -eq 2 ] || fail "check --assets of a missing folder should exit 2"
"$app" map -o map.svg > /dev/null || fail "map exited non-zero"
grep -q '<svg' map.svg || fail "map.svg is not SVG"
"$app" map --episode 3 -o map.dot > /dev/null || fail "map --episode exited non-zero"
head -1 map.dot | grep -q '^digraph story' || fail "map.dot is not the graph's source"
"$app" storyboard -o sheets.pdf > /dev/null || fail "storyboard exited non-zero"
if command -v pdfinfo > /dev/null; then
  pages=$(pdfinfo sheets.pdf | awk '/^Pages:/ { print $2 }')
  [ "${pages:-0}" -gt 17 ] || fail "storyboard PDF has ${pages:-no} pages"
fi
"$app" storyboard > /dev/null 2>&1
[ $? -eq 2 ] || fail "storyboard without -o should exit 2"
"$app" --help | grep -q '^  check ' || fail "--help does not describe check"

# scripts/run --demo and -i keep their checkpoint in a temporary folder they remove, never in the
# player's store. They build first, so they run only against the build folder they use.
repo=$(cd "$scripts/.." && pwd -P)
if [ "$(cd "$(dirname "$app")" && pwd -P)" = "$repo/build" ] \
    && grep -q '^CMAKE_BUILD_TYPE:STRING=\(RelWithDebInfo\)\{0,1\}$' "$repo/build/CMakeCache.txt"; then
  mkdir -p run-home run-xdg run-tmp
  HOME="$work/run-home" XDG_DATA_HOME="$work/run-xdg" TMPDIR="$work/run-tmp" "$scripts/run" --demo > run-demo.txt 2>&1
  [ $? -eq 0 ] || fail "scripts/run --demo exited non-zero: $(tail -5 run-demo.txt)"
  grep -qx 'save 96' run-demo.txt || fail "scripts/run --demo did not reach frame 96"
  printf 'run\ntap ButtonPlay\ntap button\ntap button\n' | HOME="$work/run-home" XDG_DATA_HOME="$work/run-xdg" \
    TMPDIR="$work/run-tmp" "$scripts/run" -i > run-typed.txt 2>&1
  grep -qx 'save 96' run-typed.txt || fail "scripts/run -i did not reach frame 96"
  left=$(find run-home run-xdg run-tmp -mindepth 1)
  [ -z "$left" ] || fail "scripts/run --demo or -i left files behind: $left"
  HOME="$work/run-home" XDG_DATA_HOME="$work/run-xdg" "$scripts/run" --demo --data-dir "$work/kept" > /dev/null 2>&1
  [ -f "$work/kept/lastFrame.sqlite" ] || fail "scripts/run --demo --data-dir did not use the named folder"
else
  echo "cli: scripts/run checks skipped: $app is not the RelWithDebInfo build/ that scripts/run builds"
fi

[ $failures -eq 0 ] && echo "cli: all checks passed"
exit $failures
