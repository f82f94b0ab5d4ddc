#!/bin/sh
# The makers' tools under damage done for real: a full disk (/dev/full, and links to it), a
# folder that is not there, file names that are not UTF-8, a story whose states multiply past
# any proof, a map too big for Graphviz, and outputs whose names ask for what cannot be made.
set -u
app=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
full="No space left on device"

# A report that cannot be written is a failure, with the reason.
for json in "" --json; do
  "$app" check $json > /dev/full 2> err.txt
  status=$?
  [ $status -eq 1 ] || fail "check $json to a full disk: expected status 1, got $status"
  grep -q "cannot write the report: $full" err.txt || fail "check $json to a full disk: $(cat err.txt)"
done
"$app" map -o map.svg > /dev/full 2> err.txt
[ $? -eq 1 ] || fail "map's 'wrote' line to a full disk should fail"

# Files made through a link to the full device, and into a folder that is not there.
printf 'timeline 12\n1 | startup | -\n2 | silence; hold | go: show 5\n5 | save | button: play 10\n10-12 | played through | -\n' \
  > tiny.scenes
ln -s /dev/full sheets.pdf
"$app" storyboard --scenes tiny.scenes -o sheets.pdf > out.txt 2> err.txt
status=$?
[ $status -eq 1 ] || fail "storyboard to a full disk: expected status 1, got $status"
grep -q "cannot write sheets.pdf: $full" err.txt || fail "storyboard to a full disk: $(cat err.txt)"
grep -q wrote out.txt && fail "storyboard to a full disk says it wrote: $(cat out.txt)"
mkdir frames && ln -s /dev/full frames/0002.png
"$app" storyboard --scenes tiny.scenes -o frames > out.txt 2> err.txt
[ $? -eq 1 ] || fail "storyboard PNGs to a full disk should fail"
grep -q "cannot write frames/0002.png: $full" err.txt || fail "storyboard PNGs to a full disk: $(cat err.txt)"
for name in map.svg map.png map.dot; do
  ln -sf /dev/full "$name"
  "$app" map --all -o "$name" > out.txt 2> err.txt
  [ $? -eq 1 ] || fail "map -o $name to a full disk should fail"
  grep -q "cannot write $name: $full" err.txt || fail "map -o $name to a full disk: $(cat err.txt)"
done
"$app" map -o no-such-folder/map.svg > /dev/null 2> err.txt
grep -q "cannot write no-such-folder/map.svg: No such file or directory" err.txt ||
  fail "map into a missing folder: $(cat err.txt)"

# Outputs whose names ask for a format the tool does not make are refused before any work.
"$app" map -o map.jpg > /dev/null 2> err.txt
[ $? -eq 1 ] && grep -q 'map.jpg is none of them' err.txt || fail "map -o map.jpg: $(cat err.txt)"
[ -e map.jpg ] && fail "map -o map.jpg wrote a file"
"$app" storyboard -o sb.png > /dev/null 2> err.txt
[ $? -eq 1 ] && grep -q 'a PDF (-o FILE.pdf) or one PNG a frame into a folder' err.txt ||
  fail "storyboard -o sb.png: $(cat err.txt)"
[ -e sb.png ] && fail "storyboard -o sb.png made something"

# A scene file whose name is not UTF-8 keeps the JSON report valid.
mkdir bytes
printf 'timeline 12\n1 | startup | -\n2 | silence; hold | go: show 5\n5 | save | button: play 10\n7 | - | button: show 5\n10-12 | played through | -\n' \
  > "$(printf 'bytes/caf\351.scenes')"
"$app" check --scenes bytes --json > bytes.json 2> err.txt
python3 -c 'import json, sys; d = json.loads(open(sys.argv[1], "rb").read().decode("utf-8")); assert d["findings"][0]["file"] == "bytes/caf\u00e9.scenes", d' \
  bytes.json || fail "check --json of a file name that is not UTF-8: $(cat bytes.json err.txt)"

# A hub whose 18 places each start a looping track in a slot of its own: 2^18 sets of sounds.
{
  echo 'timeline 100'; echo '1 | startup | -'; echo '2 | silence; hold | go: show 5'
  places=""
  for i in $(seq 0 17); do places="$places place$i: show $((10 + i));"; done
  echo "5 | save |$places button: play 60"
  for i in $(seq 0 17); do echo "$((10 + i)) | cue TrackRoom -> slot$i loops 100 | button: show 5"; done
  echo '60-100 | played through | -'
} > loops.scenes
"$app" check --scenes loops.scenes > out.txt 2> err.txt
status=$?
[ $status -eq 1 ] || fail "check of 2^18 looping sets: expected status 1, got $status: $(tail -3 err.txt)"
grep -q '^loops.scenes:4: error: gave-up: the check gave up after [0-9]* states' out.txt ||
  fail "check of 2^18 looping sets: no gave-up finding: $(head -3 out.txt)"

# A chain of 50,000 frames, each with two ways, is more than Graphviz lays out: a message and
# the graph's source, never a signal.
awk 'BEGIN { n = 50000; print "timeline " n + 10; print "1 | startup | -";
  print "2 | silence; hold | go: show 5"; print "5 | save | button: show 6";
  for (i = 6; i < n + 6; i++) printf "%d | - | navigation1: show %d; navigation2: show %d\n", i, i + 1, (i > 6 ? i - 1 : i + 1);
  printf "%d | - | button: play 2\n", n + 6 }' > chain.scenes
"$app" map --all --scenes chain.scenes -o chain.svg > out.txt 2> err.txt
status=$?
[ $status -eq 1 ] || fail "map of a 50,000-frame chain: expected status 1, got $status"
grep -q 'more than the [0-9]* Graphviz lays out in good time: wrote chain.dot only' err.txt ||
  fail "map of a 50,000-frame chain: $(cat err.txt)"
head -1 chain.dot | grep -q '^digraph story' || fail "map of a 50,000-frame chain: no chain.dot"

# The build's own check of the story it embeds: a soft-locked story stops the build, with the
# finding in the build's output as the check wrote it.
cp -r "$source/src/content" content
sed -i 's/^123 | - | button: advance/123 | - | button: open facebookLink/' content/story/episode01.scenes
cmake -DTOOLS="$(dirname "$app")/school-story-tools" -DSCENES=content -DSTAMP=stamp.txt \
  -P "$source/cmake/check_story.cmake" > out.txt 2>&1
[ $? -ne 0 ] || fail "the build's check passed a soft-locked story"
grep -q '^content/story/episode01.scenes:14: error: soft-lock: frame 123 holds' out.txt ||
  fail "the build's check of a soft-locked story: $(cat out.txt)"
[ -e stamp.txt ] && fail "the build's check of a soft-locked story left its stamp"

[ $failures -eq 0 ] && echo "tools_faults: all checks passed"
[ $failures -eq 0 ]
