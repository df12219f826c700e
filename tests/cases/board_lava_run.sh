# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# The ARM926's LAVA job played by lava-run on this machine, end to end:
# the board booted by LAVA's QEMU device, LAVA's test shell at the
# board's prompt, every case of the board's batch and the transcript a
# LAVA test case, each passed.  What differs from that is printed ("<"
# expected, ">" seen), then the job's own outcome.
testing "lava: the arm926 job under lava-run, every case of the batch passed" 0 \
    "job pass\n" \
    with_lava ran_on_lava arm926

# The job of a lab's own board, make target-check's batch, played by
# lava-run on the emulated ARM926 with the stand-in driver: make
# target-check's KTAP and JUnit reports of the lines on the job's console,
# read back, say of each case what LAVA's own results of the run say, and
# count what the closing line counts.  With root as the second user, the
# case that needs one to be refused fails, and fails in all three, its
# details in both reports.
batch_cases=$("$PROJECT_DIR/target/target-check.sh" --cases | wc -l)
agreed()
{
	printf 'closing line: %s\n' "$1"
	printf '%s: %s\n' "JUnit, read by xml.etree" "$1" "KTAP, read by kunit_parser.py" "$1" \
	    "LAVA, from lava-run's results" "$1"
	echo "every case the same in all three"
}
testing "lava: a lab board's job under lava-run, its reports and LAVA's results alike" 0 \
    "$(agreed "$batch_cases passed, 0 failed, 0 skipped")\njob pass\n" \
    with_lava lab_ran_on_lava arm926
testing "lava: a lab board's job under lava-run, a failed case failed in its reports and LAVA's results" 0 \
    "$(agreed "$((batch_cases - 1)) passed, 1 failed, 0 skipped")\nLAVA: failed client_open_failure device_node_not_permitted\nktap: exit status 0, expected 255\nxml: exit status 0, expected 255\njob pass\n" \
    with_lava lab_ran_on_lava arm926 OTHER_USER=root
