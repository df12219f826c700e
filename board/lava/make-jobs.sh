#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the LAVA jobs of the emulated boards, the device they run on, and
# the job of a lab's real board (make lava-jobs; board/lava/README.md).
#
#	board/lava/make-jobs.sh OUTPUT [BOARD...]
#
# For each BOARD (default every board built here), OUTPUT/BOARD/ gets the board's
# kernel, its device tree if it has one, and for its first job (cases) the
# ramdisk (ramdisk.cpio.gz) and job.yaml; each further job JOB gets its own
# in OUTPUT/BOARD/JOB/.  OUTPUT/adder-qemu.jinja2 is the device dictionary for a
# lab's server, OUTPUT/device.yaml the same rendered for lava-run with
# lava-server's device types (LAVA_TEMPLATES, default those of the
# installed lava-server).  OUTPUT/lab/ gets the job of a lab's own board
# (LAB_BOOT: its device type, deploy and boot actions; default
# board/lava/lab-boot.yaml) and the test definition it fetches
# (target-batch.tar.gz: make target-check's batch, DRIVER=ours with
# ADDER_MODULE and BOARD_MAJOR for the stand-in's cases too).
#
# LAVA_URL is where a lab serves OUTPUT (the jobs' URLs start with it);
# by default file:// URLs of OUTPUT itself, for lava-run on this machine.
set -euo pipefail

usage="usage: board/lava/make-jobs.sh OUTPUT [BOARD...]"
if [ $# -lt 1 ]; then
	echo "$usage" >&2
	exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=board/data.sh
. "$here/../data.sh"
mkdir -p "$1"
output=$(cd "$1" && pwd)
shift
boards=("$@")
named=1
[ ${#boards[@]} -gt 0 ] || { named=; mapfile -t boards < <(board_names); }
url=${LAVA_URL:-file://$output}
url=${url%/}
templates=${LAVA_TEMPLATES:-/usr/share/lava-server/device-types}
lab_boot=${LAB_BOOT:-$here/lab-boot.yaml}

# The prompt of the board's shell, which the test shell waits for.
prompt='adder-board# '

fail()
{
	echo "board/lava/make-jobs.sh: $*" >&2
	exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/lava-jobs.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'rm -rf "$work"; trap - INT; kill -s INT $$' INT
trap 'rm -rf "$work"; trap - HUP; kill -s HUP $$' HUP
trap 'rm -rf "$work"; trap - TERM; kill -s TERM $$' TERM

# minutes SECONDS: whole minutes, rounded up.
minutes()
{
	echo $((($1 + 59) / 60))
}

# unique_ids BOARD JOB: fails if two of the job's cases (and the
# transcript's) have the same name once LAVA has made it an id.
unique_ids()
{
	local twice
	twice=$({ echo "user_application 5 7"; job_cases "$1" "$2"; } |
		"$here/lava-report.sh" --ids | sort | uniq -d)
	[ -z "$twice" ] ||
		fail "$1 $2: LAVA would see two cases as one: $(echo "$twice" | paste -sd' ')"
}

# batch_seconds CASES LIMIT: how long a test of CASES cases, each with a
# time limit of LIMIT seconds, may take.  A case takes a second or two
# under TCG, and a hung one its time limit: ten seconds a case, and the
# limit twice over, for a hang and the slowest case (300 runs in a row,
# with a limit of its own), and a minute to start.
batch_seconds()
{
	echo $(($1 * 10 + 2 * $2 + 60))
}

# test_seconds BOARD JOB: how long the job's test may take.
test_seconds()
{
	local cases limit
	cases=$(job_cases "$1" "$2" | wc -l)
	limit=$(job_environment "$1" "$2" | sed -n 's/^CASE_TIME_LIMIT //p' | tail -n 1)
	batch_seconds "$cases" "$limit"
}

# qemu_arguments BOARD: the board's QEMU words after the program, which
# must name the CPU and the memory (the device's defaults come first).
qemu_arguments()
{
	local words
	read -ra words <<<"$(board_need "$1" qemu)"
	[[ " ${words[*]} " == *" -cpu "* && " ${words[*]} " == *" -m "* ]] ||
		fail "$(board_file "$1"): the qemu line must name -cpu and -m (LAVA's device passes its own otherwise)"
	echo "${words[*]:1}"
}

# qemu_arch BOARD: the job context's architecture, after the board's QEMU.
qemu_arch()
{
	case $(board_need "$1" qemu) in
	qemu-system-aarch64*) echo arm64 ;;
	qemu-system-arm*) echo arm ;;
	*) fail "$(board_file "$1"): no LAVA architecture for its QEMU" ;;
	esac
}

# job_yaml BOARD NAME RAMDISK TEST_SECONDS TEST: a job of BOARD (its
# kernel and device tree) named NAME that boots the ramdisk at the URL
# RAMDISK to the board's prompt and plays the test definition TEST (the
# lines of its definitions list).
job_yaml()
{
	local board=$1 base=$url/$1 dtb append deploy=180 boot=180
	append="console=$(board_need "$board" console)"
	[ -z "$(board_get "$board" append)" ] || append+=" $(board_get "$board" append)"
	dtb=
	[ -z "$(board_dtb "$board")" ] || dtb="
      dtb:
        image_arg: -dtb {dtb}
        url: $base/dtb"
	cat <<EOF
device_type: qemu
job_name: $2
priority: medium
visibility: public
timeouts:
  job:
    minutes: $(minutes $((deploy + boot + $4 + 120)))
  connection:
    minutes: 2
context:
  arch: $(qemu_arch "$board")
actions:
- deploy:
    to: tmpfs
    timeout:
      minutes: $(minutes $deploy)
    images:
      kernel:
        image_arg: '-kernel {kernel} $(qemu_arguments "$board") -append "$append"'
        url: $base/kernel$dtb
      ramdisk:
        image_arg: -initrd {ramdisk}
        url: $3
        compression: gz
        format: cpio.newc
        overlays:
          lava: true
- boot:
    method: qemu
    media: tmpfs
    timeout:
      minutes: $(minutes $boot)
    prompts:
    - '$prompt'
- test:
    timeout:
      minutes: $(minutes "$4")
    definitions:
$5
EOF
}

# definition NAME DESCRIPTION STEP: an inline test definition of one step.
definition()
{
	cat <<EOF
    - from: inline
      name: $1
      path: inline/$1.yaml
      repository:
        metadata:
          format: Lava-Test Test Definition 1.0
          name: $1
          description: $2
        run:
          steps:
          - '$3'
EOF
}

# board_job BOARD JOB DIR: the job's ramdisk and job.yaml into OUTPUT/DIR.
# The transcript runs the image's client where the job names none (the
# fuzzer's job).
board_job()
{
	local board=$1 name=$2 dir=$output/$3
	unique_ids "$board" "$name"
	mkdir -p "$dir"
	rm -rf "$work/root"
	"$here/../make-initramfs.sh" "$board" "$work/root" shell "$name" "$prompt"
	gzip -n -9 <"$work/root/initramfs.cpio" >"$dir/ramdisk.cpio.gz"
	{
		echo "# The $board board's batch $name as a LAVA job (board/lava/make-jobs.sh)."
		# shellcheck disable=SC2016 # the board's shell expands them
		job_yaml "$board" "adder $board $name" "$url/$3/ramdisk.cpio.gz" \
			"$(test_seconds "$board" "$name")" "$(definition "adder-$name" \
			"the case batch $name on the emulated $board board" \
			'. /etc/board-job && CLIENT=${CLIENT:-/bin/user_application} sh /tests/lava-report.sh "$platform" $tables')"
	} >"$dir/job.yaml"
}

# health_check BOARD: OUTPUT/health-check.yaml, the QEMU device's health
# check: BOARD's first job's ramdisk booted to its prompt, and the client's
# sum of 5 and 7 there; a wrong sum raises an error, and the device is Bad.
health_check()
{
	{
		echo "# The QEMU device's health check: the $1 board boots and sums (board/lava/make-jobs.sh)."
		# shellcheck disable=SC2016 # the board's shell expands them
		job_yaml "$1" "adder health check on $1" "$url/$1/ramdisk.cpio.gz" 60 \
			"$(definition adder-health "the board boots and its client sums" \
			'. /etc/board-job && if [ "$("$CLIENT" 5 7 | tail -n 1)" = "The sum of 5 and 7 is 12" ]; then lava-test-case user_application_5_7 --result pass; else lava-test-raise user_application_5_7; fi')"
	} >"$output/health-check.yaml"
	echo "board/lava/make-jobs.sh: the device's health check ($1): $output/health-check.yaml"
}

board_jobs_of()
{
	local board=$1 jobs name dir
	mkdir -p "$output/$board"
	cp "$(board_image "$board")" "$output/$board/kernel"
	[ -z "$(board_dtb "$board")" ] || cp "$(board_dtb "$board")" "$output/$board/dtb"
	mapfile -t jobs < <(board_jobs "$board")
	for name in "${jobs[@]}"; do
		dir=$board
		[ "$name" = "${jobs[0]}" ] || dir=$board/$name
		board_job "$board" "$name" "$dir"
		echo "board/lava/make-jobs.sh: $board $name: $output/$dir/job.yaml"
	done
}

# What an earlier run made is not this run's: a lab plays every job here.
find "$output" -name job.yaml ! -path "$output/lab/*" -delete

# A board named but not built is a fault; of every board, those not built
# here (a board of make check-slow after make check) are left out.
for board in "${boards[@]}"; do
	board_file "$board" >/dev/null
	qemu_arguments "$board" >/dev/null
	qemu_arch "$board" >/dev/null
	missing=$(board_missing "$board" | paste -sd';' | sed 's/;/; /g')
	if [ -z "$missing" ]; then
		board_jobs_of "$board"
	elif [ -n "$named" ]; then
		fail "$board: $missing (make boards, make lava-jobs)"
	else
		echo "board/lava/make-jobs.sh: left out $board: $missing"
	fi
done

# The health check boots the first board built here, arm926 if it is.
for board in arm926 "${boards[@]}"; do
	if [[ " ${boards[*]} " == *" $board "* ]] && [ -f "$output/$board/ramdisk.cpio.gz" ]; then
		health_check "$board"
		break
	fi
done

cp "$here/adder-qemu.jinja2" "$output/adder-qemu.jinja2"
[ -f "$templates/qemu.jinja2" ] ||
	fail "no lava-server device types in $templates (LAVA_TEMPLATES)"
/usr/bin/python3 "$here/render-device.py" "$templates" "$output/adder-qemu.jinja2" >"$work/device.yaml"
mv "$work/device.yaml" "$output/device.yaml"

# make target-check's batch runs with the runner's default limit.
"$here/make-lab-job.sh" "$output/lab" "$url/lab" "$lab_boot" \
	"$(minutes "$(batch_seconds "$("$project/target/target-check.sh" --cases | wc -l)" 60)")"
