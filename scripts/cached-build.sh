# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Sourced by the long build steps (sysroot/build-sysroot.sh, board/build-*.sh):
# progress lines that say how far a build got, and a stamp that keeps a
# finished build until what it is built from changes.
#
#	begin_build LABEL STAMP FINGERPRINT   exits 0 at once if already built
#	step MESSAGE...                       "[LABEL 12s] MESSAGE"
#	finish_build                          records the build as done
#	is_built STAMP FINGERPRINT            whether STAMP records FINGERPRINT
#	fingerprint FILE...                   a digest of the files' contents

is_built()
{
	[ -f "$1" ] && [ "$(cat "$1")" = "$2" ]
}

fingerprint()
{
	cat "$@" | sha256sum | cut -d' ' -f1
}

begin_build()
{
	build_label=$1
	build_stamp=$2
	build_fingerprint=$3
	if is_built "$build_stamp" "$build_fingerprint"; then
		echo "$build_label is up to date: $(dirname "$build_stamp")"
		exit 0
	fi
	rm -f "$build_stamp"
	build_started=$SECONDS
}

step()
{
	echo "[$build_label $((SECONDS - build_started))s] $*"
}

finish_build()
{
	mkdir -p "$(dirname "$build_stamp")"
	echo "$build_fingerprint" >"$build_stamp"
	step "done: $(dirname "$build_stamp")"
}
