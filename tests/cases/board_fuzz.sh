# SPDX-License-Identifier: MIT
# The driver's fuzzer (tests/programs/adder_fuzz.cpp) on a checker board,
# each mode for FUZZ_SECONDS, as a 64-bit program (FUZZ64) and as a 32-bit
# one (FUZZ32, whose requests take the compat path).  The fuzzer checks
# what the calls return; the kernel's checkers look inside, and the final
# tables read what they reported.  The fuzzer's counts go to the console.

# fuzzed PROGRAM MODE [OPTION...]: one mode, its counts on the console.
fuzzed()
{
	fuzzed_program=$1
	fuzzed_mode=$2
	shift 2
	status_of with_debugfs "$fuzzed_program" "$@" "$fuzzed_mode" "$FUZZ_SECONDS" \
	    >"$scratch/fuzzed"
	sed "s|^|${fuzzed_program##*/}: |" "$scratch/fuzzed" >/dev/console
	return "$last_status"
}

# The fail-nth mode needs the kernel's fault injection (arm64-debug).
fault_injected()
{
	if [ -e /proc/self/fail-nth ]; then
		"$@"
	else
		unsupported "this kernel injects no faults"
	fi
}

reloading="-m $ADDER_MODULE -o major=$BOARD_MAJOR"
# FUZZ_MODES, the job's, are the modes it plays (make soak MODES=...
# gives some alone).
for abi in 64 32; do
	eval "fuzzer=\$FUZZ$abi"
	for mode in $FUZZ_MODES; do
		# shellcheck disable=SC2086 # options, one a word
		case $mode in
		random) testing "$abi-bit fuzz: random calls" 0 "" \
		    fuzzed "$fuzzer" random ;;
		race) testing "$abi-bit fuzz: shared-file race" 0 "" \
		    fuzzed "$fuzzer" race ;;
		held) testing "$abi-bit fuzz: held copies with close and unload" 0 "" \
		    fuzzed "$fuzzer" held $reloading ;;
		reload) testing "$abi-bit fuzz: open and requests against unload and load" 0 "" \
		    fuzzed "$fuzzer" reload $reloading ;;
		fail-nth) testing "$abi-bit fuzz: fail-nth over load, open and each request" 0 "" \
		    fault_injected fuzzed "$fuzzer" fail-nth $reloading ;;
		*) testing "fuzz mode $mode" 0 "" false ;;
		esac
	done
done
