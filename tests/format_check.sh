#!/bin/sh
# Fails when a tracked C++ file is not formatted by the committed .clang-format.
clang_format=$1
files=$(git ls-files '*.h' '*.cpp' 2>/dev/null)
[ -n "$files" ] || files=$(find src tests bench -name '*.h' -o -name '*.cpp')
# shellcheck disable=SC2086
exec "$clang_format" --dry-run --Werror $files
