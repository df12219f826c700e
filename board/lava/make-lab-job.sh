#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the LAVA job of a lab's own board: the lab's device type, deploy
# and boot actions (LAB_BOOT, a job without its test action and timeouts,
# ending with its actions list; @LAB_URL@ in it becomes LAB_URL), then
# make target-check's batch as a test definition fetched from URL.
#
#	board/lava/make-lab-job.sh OUTPUT URL LAB_BOOT TEST_MINUTES
#
# OUTPUT gets target-batch.tar.gz (the test definition, adder-batch.yaml,
# with the ARMv5T client and probe, the case runner, the board's device
# wrappers, the tables and the reporter) and job.yaml, which fetches it
# from URL/target-batch.tar.gz and may play for TEST_MINUTES.  DRIVER=ours with ADDER_MODULE (its path
# on the board) and BOARD_MAJOR plays the stand-in's cases too, as make
# target-check does; OTHER_USER is the permission case's user.  LAB_URL
# defaults to URL.  ARM_BUILD (default build/armv5t) holds the programs.
set -euo pipefail

if [ $# -ne 4 ]; then
	echo "usage: board/lava/make-lab-job.sh OUTPUT URL LAB_BOOT TEST_MINUTES" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
arm_build=$(realpath -m "${ARM_BUILD:-$project/build/armv5t}")
mkdir -p "$1"
output=$(cd "$1" && pwd)
url=${2%/}
lab_boot=$3
test_minutes=$4
lab_url=${LAB_URL:-$url}

fail()
{
	echo "board/lava/make-lab-job.sh: $*" >&2
	exit 1
}

[ -f "$lab_boot" ] || fail "no $lab_boot (LAB_BOOT: the lab's device type, deploy and boot)"
# shellcheck disable=SC2016 # sed's own $, the last line
[ "$(sed -n '/^[A-Za-z_]*:/h; ${x;p}' "$lab_boot")" = "actions:" ] ||
	fail "$lab_boot must end with its actions list"
! grep -q '^timeouts:' "$lab_boot" || fail "$lab_boot: the timeouts are the test's"
[ "${DRIVER:-}" != ours ] || [ -n "${ADDER_MODULE:-}" ] ||
	fail "with DRIVER=ours, ADDER_MODULE names the driver's module on the board"
for program in user_application adder_probe; do
	[ -f "$arm_build/$program" ] || fail "$arm_build/$program is missing (make arm builds it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lava-lab.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'rm -rf "$work"; trap - INT; kill -s INT $$' INT
trap 'rm -rf "$work"; trap - HUP; kill -s HUP $$' HUP
trap 'rm -rf "$work"; trap - TERM; kill -s TERM $$' TERM

mapfile -t tables < <("$project/target/target-check.sh" --tables)
batch=$work/batch
mkdir -p "$batch/tests/cases" "$batch/tests/platforms" "$batch/target"
cp "$arm_build/user_application" "$arm_build/adder_probe" "$batch/"
# The files make target-check sends, from its own list.
while read -r file; do
	cp "$project/$file" "$batch/$file"
done < <("$project/target/target-check.sh" --files)
cp "$here/lava-report.sh" "$batch/tests/lava-report.sh"
cat >"$batch/adder-batch.yaml" <<EOF
# make target-check's batch on a lab's board (board/lava/make-lab-job.sh).
metadata:
  format: Lava-Test Test Definition 1.0
  name: adder-target-check
  description: the case batch of make target-check, against the board's adder driver
params:
  DRIVER: ''
  ADDER_MODULE: ''
  BOARD_MAJOR: '246'
  OTHER_USER: nobody
run:
  steps:
  - chmod 755 user_application adder_probe
  - export CLIENT="\$PWD/user_application" PROBE="\$PWD/adder_probe" DRIVER ADDER_MODULE BOARD_MAJOR OTHER_USER
  - sh tests/lava-report.sh target/device.sh ${tables[*]}
EOF
# The same bytes for the same files.
tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$batch" -cf - . |
	gzip -n -9 >"$output/target-batch.tar.gz"

parameters=
for variable in DRIVER ADDER_MODULE BOARD_MAJOR OTHER_USER; do
	[ -z "${!variable:-}" ] || parameters+="
        $variable: '${!variable//\'/\'\'}'"
done
{
	sed "s|@LAB_URL@|$lab_url|g" "$lab_boot"
	cat <<EOF
- test:
    timeout:
      minutes: $test_minutes
    definitions:
    - from: url
      repository: $url/target-batch.tar.gz
      path: adder-batch.yaml
      name: adder-target-check${parameters:+
      parameters:$parameters}
timeouts:
  job:
    minutes: $((test_minutes + 30))
  connection:
    minutes: 2
EOF
} >"$output/job.yaml"
echo "board/lava/make-lab-job.sh: a lab's board: $output/job.yaml"
