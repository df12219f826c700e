#!/bin/sh
# SPDX-License-Identifier: MIT
# Every shell script of the project as shellcheck sees it: the files named
# *.sh and those whose first line starts a shell, as git lists them.
#
#	lint_scripts.sh SOURCE_DIR
#
# Prints shellcheck's findings and exits 1 if there are any; exits 77
# (skipped) where there is no shellcheck or no git checkout to list from.
set -eu

if [ $# -ne 1 ]; then
	echo "usage: lint_scripts.sh SOURCE_DIR" >&2
	exit 2
fi
cd "$1"
if ! command -v shellcheck >/dev/null; then
	echo "SKIP: no shellcheck here (Debian: shellcheck)"
	exit 77
fi
if ! git rev-parse --git-dir >/dev/null 2>&1; then
	echo "SKIP: $1 is not a git checkout: git lists the scripts"
	exit 77
fi

list=$(mktemp "${TMPDIR:-/tmp}/lint-scripts.XXXXXX")
trap 'rm -f "$list"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
git ls-files | while read -r file; do
	if [ "${file%.sh}" != "$file" ]; then
		echo "$file"
	elif [ -f "$file" ] && head -n 1 "$file" | grep -Eq '^#!.*[/ ](ba)?sh( |$)'; then
		echo "$file"
	fi
done >"$list"
# Sources named in directives are read from here; tests/cases/.shellcheckrc
# says how the tables are read.
xargs shellcheck --external-sources <"$list" || exit 1
echo "shellcheck: $(wc -l <"$list") scripts, no findings"
