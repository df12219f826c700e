# SPDX-License-Identifier: MIT
# Played last on the boards whose kernel runs its own checkers
# (arm64-debug, arm64-kcsan): whatever the cases and the fuzzer did, no
# checker reported anything, no leak stayed, and the only taint is the
# out-of-tree driver's.

# KCSAN's counters, for the record: its data_races counts the races it
# reported and those it let go (a value that did not change, one reported
# a moment before).
kcsan_counters()
{
	[ ! -e /sys/kernel/debug/kcsan ] ||
	    sed 's/^/kcsan: /' /sys/kernel/debug/kcsan | paste -sd' ' -
}

# Every report's first line: KASAN, KCSAN, sleeping in atomic context and
# the other BUGs; lockdep's WARNINGs (circular or recursive locking, an
# inconsistent lock state) and its INFO on irq lock inversion; UBSAN; WARN;
# hung tasks and lockups.
checker_reports()
{
	with_debugfs kcsan_counters >/dev/console
	kernel_messages | grep -E 'BUG:|WARNING:|UBSAN:|INFO: |soft lockup|Call trace' \
	    >"$scratch/reports" || true
	cat "$scratch/reports"
	# The console shows only the first lines of a report: the whole log
	# once, for whoever reads a failure.
	if [ -s "$scratch/reports" ]; then
		echo "=== the kernel log ==="
		kernel_messages
		echo "=== end of the kernel log ==="
	fi >/dev/console
}
testing "kernel's checkers reported nothing" 0 "" with_kernel_log checker_reports

# 6.1's class_register leaks the class's name when its registration fails
# after the name was set (__class_register frees its private part and not
# its kobject's name); fault injection in the driver's load reaches it.
# The leak is the kernel's, not the driver's (6.12 has no such leak).
known_leak='__class_register'

# kmemleak_leaks: the objects kmemleak still finds unreferenced after two
# scans, but for the kernel's known leak above, whole as it reports them.
kmemleak_leaks()
{
	kmemleak=/sys/kernel/debug/kmemleak
	if [ ! -e "$kmemleak" ]; then
		unsupported "this kernel has no kmemleak"
		return 0
	fi
	echo scan >"$kmemleak"
	# Objects younger than 5 s are not reported yet.
	sleep 6
	echo scan >"$kmemleak"
	awk -v known="$known_leak" -v console=/dev/console '
	    function report() {
		if (leak == "") return
		if (!known_found) printf "%s", leak
		else if (!known_leaks++) printf "kmemleak: the known leak:\n%s", leak > console
	    }
	    /^unreferenced object/ { report(); leak = ""; known_found = 0 }
	    { leak = leak $0 "\n"; if (index($0, known)) known_found = 1 }
	    END { report()
		if (known_leaks) printf "kmemleak: %d objects of the known leak in %s let through\n", known_leaks, known > console }' "$kmemleak"
}
testing "kmemleak finds no leak of the driver after two scans" 0 "" \
    with_debugfs kmemleak_leaks

# Bit 12 (4096, O): an out-of-tree module is loaded, the driver.
other_taints()
{
	taint=$(cat /proc/sys/kernel/tainted)
	[ $((taint & ~4096)) -eq 0 ] || echo "tainted $taint"
}
testing "kernel tainted by nothing but the out-of-tree driver" 0 "" other_taints
