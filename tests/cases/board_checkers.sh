# SPDX-License-Identifier: MIT
# Played last on the boards whose kernel runs its own checkers
# (arm64-debug, arm64-kcsan): whatever the cases and the fuzzer did, no
# checker reported anything, no leak stayed, and the only taint is the
# out-of-tree driver's.

# Every report's first line: KASAN, KCSAN, sleeping in atomic context and
# the other BUGs; lockdep's WARNINGs (circular or recursive locking, an
# inconsistent lock state) and its INFO on irq lock inversion; UBSAN; WARN;
# hung tasks and lockups.
checker_reports()
{
	kernel_messages | grep -E 'BUG:|WARNING:|UBSAN:|INFO: |soft lockup|Call trace' || true
}
testing "kernel's checkers reported nothing" 0 "" with_kernel_log checker_reports

# 6.1's class_create leaks the class's name when its registration fails
# after the name was set (__class_register frees the class and not its
# kobject's name); fault injection in the driver's load reaches it.  The
# leak is the kernel's, not the driver's.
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
	awk -v known="$known_leak" '
	    /^unreferenced object/ { if (leak != "" && !known_found) printf "%s", leak
		leak = ""; known_found = 0 }
	    { leak = leak $0 "\n"; if (index($0, known)) known_found = 1 }
	    END { if (leak != "" && !known_found) printf "%s", leak }' "$kmemleak"
}
testing "kmemleak finds no leak of the driver after two scans" 0 "" \
    with_debugfs kmemleak_leaks

# The data races KCSAN counted, reported or not (it reports each one once
# in a few seconds).
kcsan_races()
{
	kcsan=/sys/kernel/debug/kcsan
	if [ ! -e "$kcsan" ]; then
		unsupported "this kernel has no KCSAN"
		return 0
	fi
	sed -n 's/^data_races: //p' "$kcsan" | grep -vx 0 || true
}
testing "KCSAN counted no data race" 0 "" with_debugfs kcsan_races

# Bit 12 (4096, O): an out-of-tree module is loaded, the driver.
other_taints()
{
	taint=$(cat /proc/sys/kernel/tainted)
	[ $((taint & ~4096)) -eq 0 ] || echo "tainted $taint"
}
testing "kernel tainted by nothing but the out-of-tree driver" 0 "" other_taints
