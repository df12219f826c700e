# shellcheck shell=sh
# shellcheck disable=SC2154 # scratch, last_status: the runner's (tests/testing.sh)
# SPDX-License-Identifier: MIT
# Wrappers for the LAVA tables (cases/board_lava.sh, board_lava_run.sh),
# played on the host: board/lava/'s scripts, and LAVA's lava-run on what
# they write.  BOARD_DIR and ARM_BUILD say where the boards and the ARMv5T
# programs were built, LAVA_TEMPLATES where lava-server's device types are
# (make lava-templates).
: "${PROJECT_DIR:?PROJECT_DIR must name the top directory of the project}"
: "${BOARD_DIR:?BOARD_DIR must name where the boards are built}"
: "${LAVA_TEMPLATES:?LAVA_TEMPLATES must name the device types of lava-server}"
export LAVA_TEMPLATES
lava_scripts=$PROJECT_DIR/board/lava
# The boards' own wrappers: bootable, whether a board is built here.
# shellcheck source=tests/platforms/board_scripts.sh
. "$PROJECT_DIR/tests/platforms/board_scripts.sh"
lava_fixtures=$PROJECT_DIR/tests/fixtures/lava
# LAVA's programs run with the system's Python, whatever else is first on
# the PATH.
lava_path=/usr/bin:/bin:/usr/sbin:/sbin
# Where lava-run keeps a job's files; a validation leaves them there.
lava_tmp=/var/lib/lava/dispatcher/tmp

# with_lava COMMAND...: COMMAND, if lava-run and lava-server's device types
# are here; otherwise the case is skipped (under CI it fails, unless the
# release has no such package).
with_lava()
{
	if ! PATH=$lava_path command -v lava-run >/dev/null; then
		lacking_package lava-dispatcher "lava-run is not installed (lava-dispatcher)"
	elif [ ! -f "$LAVA_TEMPLATES/qemu.jinja2" ]; then
		lacking_package lava-server "no lava-server device types in $LAVA_TEMPLATES (make lava-templates)"
	else
		"$@"
	fi
}

# reported CLIENT TABLE...: what the reporter shows and signals for the
# fixture's tables (their names without .sh), with LAVA's two commands
# played by the fixture's, and the fixture's CLIENT.
reported()
{
	reported_client=$lava_fixtures/$1
	shift
	for reported_table in "$@"; do
		set -- "$@" "$lava_fixtures/$reported_table.sh"
		shift
	done
	status_of env PATH="$lava_fixtures/bin:$PATH" CLIENT="$reported_client" \
	    CASE_RUNNER="$PROJECT_DIR/tests/run_cases.sh" \
	    sh "$lava_scripts/lava-report.sh" "$lava_fixtures/platform.sh" "$@" \
	    2>"$scratch/reported.err"
	# The shell's own words on a table it cannot read are its own.
	sed -n "s|$PROJECT_DIR/||g; /^lava-report.sh: /p" "$scratch/reported.err"
	return "$last_status"
}

# case_ids NAME...: the NAMEs as LAVA's ids.
case_ids()
{
	printf '%s\n' "$@" | sh "$lava_scripts/lava-report.sh" --ids
}

# lava_jobs OUTPUT [BOARD...]: make lava-jobs into "$scratch/OUTPUT";
# its messages with the folder's path as OUTPUT.
lava_jobs()
{
	lava_output=$scratch/$1
	shift
	status_of "$lava_scripts/make-jobs.sh" "$lava_output" "$@" >"$scratch/jobs.out" 2>&1
	sed "s|$lava_output|OUTPUT|g; s|$PROJECT_DIR/||g" "$scratch/jobs.out"
	return "$last_status"
}

# fixture_board_jobs: make lava-jobs for the board "fixture" of the board
# data's fixture (fixtures/board-data).
fixture_board_jobs()
{
	BOARD_DATA=$PROJECT_DIR/tests/fixtures/board-data
	export BOARD_DATA
	lava_jobs fixture-board fixture
}

# every_board_job: make lava-jobs for every board into "$scratch/all";
# each board built here must have a job for each of its jobs, the others
# are left out, saying why.  Prints what does not hold.
every_board_job()
{
	lava_jobs all >"$scratch/every.out" || { cat "$scratch/every.out"; return 1; }
	for board in $("$PROJECT_DIR/board/data.sh" boards); do
		if [ -n "$("$PROJECT_DIR/board/data.sh" missing "$board")" ]; then
			grep -q "^board/lava/make-jobs.sh: left out $board: " "$scratch/every.out" ||
			    echo "$board: neither made nor left out"
			continue
		fi
		first=
		for job in $("$PROJECT_DIR/board/data.sh" jobs "$board"); do
			folder=$board/$job
			[ -n "$first" ] || folder=$board
			first=1
			for file in job.yaml ramdisk.cpio.gz; do
				[ -f "$scratch/all/$folder/$file" ] || echo "no $folder/$file"
			done
		done
		[ -f "$scratch/all/$board/kernel" ] || echo "no $board/kernel"
	done
	for file in adder-qemu.jinja2 device.yaml health-check.yaml lab/job.yaml \
	    lab/target-batch.tar.gz; do
		[ -f "$scratch/all/$file" ] || echo "no $file"
	done
}

# validated DEVICE JOB [COMMAND...]: lava-run --validate, under COMMAND
# if one is given; LAVA's errors if it fails.
validated()
{
	validated_device=$1
	validated_job=$2
	shift 2
	validated_id=$(od -An -N3 -tu4 /dev/urandom | tr -d ' ')
	mkdir -p "$scratch/validate.$validated_id"
	if "$@" env PATH="$lava_path" /usr/bin/lava-run --validate --job-id "$validated_id" \
	    --output-dir "$scratch/validate.$validated_id" --device "$validated_device" \
	    "$validated_job" >"$scratch/validate.log" 2>&1; then
		rm -rf "${lava_tmp:?}/$validated_id"
		return 0
	fi
	rm -rf "${lava_tmp:?}/$validated_id"
	grep -e '"lvl": "error"' -e '"error_msg"' "$scratch/validate.log" ||
	    tail -n 5 "$scratch/validate.log"
	return 1
}

# valid_board_job BOARD JOB: the job of BOARD's JOB that every_board_job
# made, validated on the emulated boards' device.  A board not built here
# has no job, as make lava-jobs leaves it out: skipped, also under CI,
# where such a board is one of make check-slow's (a board of make check
# that failed to build fails its own tests).
valid_board_job()
{
	missing=$("$PROJECT_DIR/board/data.sh" missing "$1" | paste -sd';' | sed 's/;/; /g')
	if [ -n "$missing" ]; then
		unsupported "the board is not built here, so make lava-jobs leaves it out: $missing"
		return
	fi
	valid_job_of "$@"
}

valid_job_of()
{
	folder=$1/$2
	[ "$2" != "$("$PROJECT_DIR/board/data.sh" jobs "$1" | head -n 1)" ] || folder=$1
	[ -f "$scratch/all/$folder/job.yaml" ] || { echo "no $folder/job.yaml"; return 1; }
	validated "$scratch/all/device.yaml" "$scratch/all/$folder/job.yaml"
}

# validated_health_check: the health check that every_board_job made (of
# the ARM926, if it is built here), validated on the emulated boards'
# device.
validated_health_check()
{
	[ -f "$scratch/all/health-check.yaml" ] || { echo "no health-check.yaml"; return 1; }
	validated "$scratch/all/device.yaml" "$scratch/all/health-check.yaml"
}

# lab_job [VARIABLE=VALUE...]: make-lab-job.sh's job for the default lab
# (a BeagleBone Black) into "$scratch/lab", its files under "$scratch/files",
# with the VARIABLEs in its environment.
lab_job()
{
	mkdir -p "$scratch/files"
	env "$@" LAB_URL="file://$scratch/files" \
	    "$lava_scripts/make-lab-job.sh" "$scratch/lab" "file://$scratch/lab" \
	    "$lava_scripts/lab-boot.yaml" 13 3>&1 1>/dev/null 2>&3
}

# lab_parameters [VARIABLE=VALUE...]: the test parameters of the lab's job.
lab_parameters()
{
	lab_job "$@" || return 1
	sed -n '/^      parameters:/,/^[^ ]/s/^        //p' "$scratch/lab/job.yaml"
}

# valid_lab_job: the lab's job, with Debian's armmp kernel and its
# BeagleBone Black device tree as the lab's own, validated against
# lava-server's beaglebone-black device type.  A worker's TFTP server is
# found by its program and its configuration: here a stand-in program
# that never runs, and the configuration in a mount namespace of the
# case's own; nothing is installed or started.
valid_lab_job()
{
	if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
		lacking "needs root and unshare for a worker's TFTP configuration of its own"
		return
	fi
	bootable debian-armv7 lab_valid
}

lab_valid()
{
	kernel=$BOARD_DIR/debian-armv7/kernel
	mkdir -p "$scratch/files" "$scratch/bin" "$scratch/default" "$scratch/tftp"
	cp "$kernel/vmlinuz" "$scratch/files/zImage"
	cp "$kernel/dtbs/am335x-boneblack.dtb" "$scratch/files/"
	tar -C "$scratch/files" -cJf "$scratch/files/rootfs.tar.xz" --files-from /dev/null
	lab_job || return 1
	/usr/bin/python3 "$lava_scripts/render-device.py" "$LAVA_TEMPLATES" \
	    "$lava_fixtures/lab-bbb.jinja2" >"$scratch/bbb.yaml" || return 1
	cp -a /etc/default/. "$scratch/default/"
	printf 'TFTP_DIRECTORY="%s"\n' "$scratch/tftp" >"$scratch/default/tftpd-hpa"
	printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/in.tftpd"
	chmod 755 "$scratch/bin/in.tftpd"
	lava_path=$scratch/bin:$lava_path
	# shellcheck disable=SC2016 # expanded in the namespace's shell
	validated "$scratch/bbb.yaml" "$scratch/lab/job.yaml" \
	    unshare --mount sh -c 'mount --bind "$1" /etc/default && shift && exec "$@"' sh \
	    "$scratch/default"
}

# ran_on_lava BOARD: BOARD's first job under lava-run, from its own
# make lava-jobs: each case's result and id that differ from the batch's
# (every case passed, the same cases as the board's batch and the
# transcript), then the job's own outcome.
ran_on_lava()
{
	bootable "$1" lava_run_job "$1"
}

lava_run_job()
{
	lava_jobs run "$1" >/dev/null || { cat "$scratch/jobs.out"; return 1; }
	lava_ran "$scratch/run/$1/job.yaml"
	job=$("$PROJECT_DIR/board/data.sh" jobs "$1" | head -n 1)
	{
		echo "user_application 5 7"
		"$PROJECT_DIR/board/data.sh" cases "$1" "$job"
	} | sh "$lava_scripts/lava-report.sh" --ids | sed 's/^/pass /' | sort >"$scratch/expected"
	sed -n 's/^\([a-z]*\) 0_adder-[^ ]* [^ ]* /\1 /p' "$scratch/results" | sort >"$scratch/got"
	diff "$scratch/expected" "$scratch/got" | sed -n 's/^\([<>]\)/\1/p'
	grep '^job ' "$scratch/results"
}

# lava_ran JOB: the job played by lava-run on the device make lava-jobs
# wrote into "$scratch/run", its log in "$scratch/run.log", its cases in
# "$scratch/results" (job-results.py), its id in run_id.
lava_ran()
{
	run_id=$(od -An -N3 -tu4 /dev/urandom | tr -d ' ')
	mkdir -p "$scratch/run.$run_id"
	PATH=$lava_path lava-run --job-id "$run_id" --output-dir "$scratch/run.$run_id" \
	    --device "$scratch/run/device.yaml" "$1" >"$scratch/run.log" 2>&1 ||
	    echo "lava-run failed: $(tail -n 3 "$scratch/run.log")"
	rm -rf "${lava_tmp:?}/$run_id"
	/usr/bin/python3 "$lava_scripts/job-results.py" <"$scratch/run.log" >"$scratch/results"
}

# lab_ran_on_lava BOARD [VARIABLE=VALUE...]: the job of a lab's own board
# (make target-check's batch) played by lava-run on the emulated BOARD, as
# a lab with such a board on a QEMU device would play it: its LAB_BOOT the
# deploy and boot of BOARD's own job, the stand-in's settings those of a
# served board's target.conf, then the VARIABLEs.  Prints what
# tests/tools/reports_agree.sh says of the KTAP and JUnit reports of the
# batch's lines on the job's console (target-check.sh --report) against
# LAVA's own results of the run, then each case LAVA failed and the exit
# statuses of failures' details in each report, then the job's outcome.
lab_ran_on_lava()
{
	bootable "$1" lab_run_job "$@"
}

lab_run_job()
{
	lab_board=$1
	shift
	lava_jobs run "$lab_board" >/dev/null || { cat "$scratch/jobs.out"; return 1; }
	sed -e '/^timeouts:/,/^[a-z]/{/^timeouts:/d; /^ /d}' -e '/^- test:/,$d' \
	    -e "s/^job_name: .*/job_name: adder target-check on the emulated $lab_board/" \
	    "$scratch/run/$lab_board/job.yaml" >"$scratch/lab-boot.yaml"
	lab_major=$("$PROJECT_DIR/board/data.sh" get "$lab_board" major)
	env LAB_BOOT="$scratch/lab-boot.yaml" DRIVER=ours ADDER_MODULE=/lib/modules/adder.ko \
	    BOARD_MAJOR="$lab_major" OTHER_USER=tester "$@" \
	    "$lava_scripts/make-jobs.sh" "$scratch/run" "$lab_board" >"$scratch/jobs.out" 2>&1 ||
	    { cat "$scratch/jobs.out"; return 1; }
	lava_ran "$scratch/run/lab/job.yaml"
	/usr/bin/python3 "$lava_scripts/job-results.py" --lines <"$scratch/run.log" >"$scratch/lab.lines"
	REPORT="ktap:$scratch/lab.ktap junit:$scratch/lab.xml" TARGET="lava-run job $run_id" \
	    "$PROJECT_DIR/target/target-check.sh" --report "$scratch/lab.lines"
	sh "$PROJECT_DIR/tests/tools/reports_agree.sh" --lava "$scratch/results" "$scratch/lab.lines" \
	    "$scratch/lab.ktap" "$scratch/lab.xml" "$BOARD_DIR/linux/tools/testing/kunit" || :
	awk '$1 == "fail" { print "LAVA: failed", $3, $4 }' "$scratch/results"
	for lab_report in ktap xml; do
		sed -n "s/^.*\(exit status [0-9]*, expected [0-9]*\)$/$lab_report: \1/p" "$scratch/lab.$lab_report"
	done
	grep '^job ' "$scratch/results"
}

# lab_judged JOB...: lab-jobs.py against the stand-in server
# (fixtures/lava/lab-server.py), one job of each JOB name (its ending
# there), each with the cases a and b and a 10 minute timeout; its table
# and lines, without the submissions.
lab_judged()
{
	rm -f "$scratch/lab-port" "$scratch/lab-jobs"
	printf 'a\nb\n' >"$scratch/lab-ids"
	for lab_name in "$@"; do
		printf 'job_name: %s\ntimeouts:\n  job:\n    minutes: 10\n' "$lab_name" \
		    >"$scratch/lab-$lab_name.yaml"
		printf '%s\t%s\t%s\n' "$lab_name" "$scratch/lab-$lab_name.yaml" "$scratch/lab-ids" \
		    >>"$scratch/lab-jobs"
	done
	/usr/bin/python3 "$lava_fixtures/lab-server.py" "$scratch/lab-port" &
	lab_server=$!
	lab_waited=0
	while [ ! -s "$scratch/lab-port" ] && [ "$lab_waited" -lt 50 ]; do
		sleep 0.1
		lab_waited=$((lab_waited + 1))
	done
	status_of /usr/bin/python3 "$lava_scripts/lab-jobs.py" \
	    "http://127.0.0.1:$(cat "$scratch/lab-port")/RPC2" "$scratch/lab-jobs" >"$scratch/lab.out" 2>&1
	kill "$lab_server"
	wait "$lab_server" 2>/dev/null || true
	grep -v '^submitted ' "$scratch/lab.out"
	return "$last_status"
}
