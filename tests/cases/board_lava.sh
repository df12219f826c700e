# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# The boards as LAVA jobs (board/lava/): the reporter that plays the batch
# under LAVA's test shell, on the fixtures in fixtures/lava; make
# lava-jobs for every board, each job checked by lava-run --validate; the
# job of a lab's own board, checked against lava-server's device type for
# a BeagleBone Black.

# A case's name as LAVA keeps it: lower case, each run of other characters
# one _, the blanks around it left out.
testing "lava: a case's name as LAVA's id" 0 \
    "5_and_7\nupper_case\na_b_c_d\nx_\nsum_wraps_past_2147483647\n" \
    case_ids "5 and 7" "Upper Case" "a: b (c)/d" " x. " "sum wraps past 2147483647"

# Each case reported after its line and its details, in the test set of
# its table; a skipped case's reason left out of its name, the longest
# name that fits when one starts with another.
testing "lava: the reporter's sets, cases and results" 0 \
    "# user_application 5 7\nfd 3\n5 written as first value\n7 written as second value\nThe sum of 5 and 7 is 12\n# echo \$?\n0\n<set run>\n<case user_application_5_7 pass>\nPASS: Passes: at once\n<set end>\n<set first_table>\n<case passes_at_once pass>\nFAIL: fails (with details)\n  command: false\n  exit status 1, expected 0\n<case fails_with_details_ fail>\nSKIP: skipped (no board (here))\n<set end>\n<set second_table>\n<case skipped skip>\nSKIP: skipped (twice) (no board (here))\n<case skipped_twice_ skip>\nPASS: passes\n<case passes pass>\n2 passed, 1 failed, 2 skipped\n<set end>\n" \
    reported client first_table second_table
testing "lava: a wrong transcript is a failed case" 0 \
    "# user_application 5 7\nfd 3\n5 written as first value\n7 written as second value\nThe sum of 5 and 7 is 13\n# echo \$?\n0\n  expected exit status 0 and:\n  fd 3\n  5 written as first value\n  7 written as second value\n  The sum of 5 and 7 is 12\n<set run>\n<case user_application_5_7 fail>\nPASS: passes\n<set end>\n<set passing_table>\n<case passes pass>\n1 passed, 0 failed, 0 skipped\n<set end>\n" \
    reported wrong_client passing_table
# A case played but not listed keeps its own name, in the set it came in.
testing "lava: a case the table does not list" 0 \
    "# user_application 5 7\nfd 3\n5 written as first value\n7 written as second value\nThe sum of 5 and 7 is 12\n# echo \$?\n0\n<set run>\n<case user_application_5_7 pass>\nPASS: listed\n<set end>\n<set unlisted_table>\n<case listed pass>\nPASS: Not Listed\n<case not_listed pass>\nPASS: listed too\n<case listed_too pass>\n3 passed, 0 failed, 0 skipped\n<set end>\n" \
    reported client unlisted_table
testing "lava: a batch that cannot be listed" 1 \
    "# user_application 5 7\nfd 3\n5 written as first value\n7 written as second value\nThe sum of 5 and 7 is 12\n# echo \$?\n0\n<set run>\n<case user_application_5_7 pass>\nlava-report.sh: cannot list the cases of tests/fixtures/lava/no_table.sh\n" \
    reported client no_table

# Every board built here has its jobs, each valid on the boards' device.
testing "lava: make lava-jobs for every board built here" 0 "" \
    with_lava every_board_job
for board in $("$PROJECT_DIR/board/data.sh" boards); do
	for job in $("$PROJECT_DIR/board/data.sh" jobs "$board"); do
		testing "lava: the $board $job job is valid" 0 "" \
		    with_lava valid_board_job "$board" "$job"
	done
done
testing "lava: the QEMU device's health check is valid" 0 "" \
    with_lava validated_health_check
# A board's QEMU line must name what LAVA's device would otherwise set.
testing "lava: a board's QEMU line without -cpu" 1 \
    "board/lava/make-jobs.sh: tests/fixtures/board-data/boards/fixture.board: the qemu line must name -cpu and -m (LAVA's device passes its own otherwise)\n" \
    fixture_board_jobs

# A lab's board: its own kernel, device type, deploy and boot; the batch
# fetched as a test definition, with the stand-in's cases on request.
testing "lava: a lab's BeagleBone Black job is valid" 0 "" \
    with_lava valid_lab_job
testing "lava: a lab's job with DRIVER=ours" 0 \
    "DRIVER: 'ours'\nADDER_MODULE: '/lib/modules/adder.ko'\nBOARD_MAJOR: '0'\n" \
    lab_parameters DRIVER=ours ADDER_MODULE=/lib/modules/adder.ko BOARD_MAJOR=0
testing "lava: DRIVER=ours without the driver's module" 1 \
    "board/lava/make-lab-job.sh: with DRIVER=ours, ADDER_MODULE names the driver's module on the board\n" \
    lab_job DRIVER=ours

# A lab's jobs as lava-server holds them (board/lava/lab-jobs.py, against
# a stand-in server): each case id counted once, a job that repeats one
# (LAVA ran it again under its id), lacks one, has one more or failed
# one fails by name, as does one that is not Complete; one still Running
# past its own timeout and two minutes is given up and canceled, not
# waited for.
header="job   name                   device         health      pass  fail  skip results seconds  faults\n"
testing "lava lab: a Complete job with every case once, passed" 0 \
    "${header}1     complete               adder-qemu-1-1 Complete       2     0     0       2      35  -\njobs by worker: 1: 1\n1 jobs, 1 Complete, 1 passed, 0 failed, 40 s from the first submission to the last end\n" \
    lab_judged complete
testing "lava lab: results doubled by a job run again" 1 \
    "${header}1     doubled                adder-qemu-1-1 Complete       2     0     0       4      25  reported more than once: a, b\njobs by worker: 1: 1\n1 jobs, 1 Complete, 0 passed, 1 failed, 30 s from the first submission to the last end\n" \
    lab_judged doubled
testing "lava lab: a case missing, one not asked for, one failed" 1 \
    "${header}1     different              adder-qemu-1-1 Complete       1     1     0       2      15  missing: b; not in the batch: c; failed: a\njobs by worker: 1: 1\n1 jobs, 1 Complete, 0 passed, 1 failed, 20 s from the first submission to the last end\n" \
    lab_judged different
testing "lava lab: an Incomplete job" 1 \
    "${header}1     incomplete             adder-qemu-1-1 Incomplete     1     0     0       1       5  Incomplete; missing: b\njobs by worker: 1: 1\n1 jobs, 0 Complete, 0 passed, 1 failed, 10 s from the first submission to the last end\n" \
    lab_judged incomplete
testing "lava lab: a job Running past its timeout, given up among others" 1 \
    "giving up job 3 (stuck): still Running past its timeout of 600 s and 120 s more\n${header}1     complete               adder-qemu-1-1 Complete       2     0     0       2      35  -\n2     doubled                adder-qemu-1-2 Complete       2     0     0       4      25  reported more than once: a, b\n3     stuck                  adder-qemu-1-3 Canceled       0     0     0       0       -  still Running past its timeout of 600 s and 120 s more; Canceled; missing: a, b\njobs by worker: 1: 3\n3 jobs, 2 Complete, 1 passed, 2 failed, 40 s from the first submission to the last end\n" \
    lab_judged complete doubled stuck
