# SPDX-License-Identifier: MIT
# Host only: the node opened as the kernel answers for a character device
# at its path.  The kernel is the independent answer: the cases of
# openat2_cases on this machine's /dev/null, without the emulator, and on
# the node under it must read the same, line by line (and where the node
# opened, it served a sum).  Not when the cases are only listed: on the
# host a board's job names a program of the board's.
testing "openat2: resolve flags, flags, modes and sizes as the kernel answers for /dev/null" 0 \
    "$([ -n "${CASES_LIST_ONLY:-}" ] || "$OPENAT2_CASES" /dev/null)\n" \
    "$EMULATOR" -- "$OPENAT2_CASES" /dev/adder

# No filter sees what a ring does, so io_uring_setup is refused as a
# kernel without rings refuses it (programs fall back to plain calls),
# said once; --io-uring lets rings through.
ring_script='import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
for i in range(2):
    fd = libc.syscall(425, 4, ctypes.create_string_buffer(120))
    print("io_uring_setup:", "a ring" if fd >= 0 else os.strerror(ctypes.get_errno()))'
rings()
{
	if ! command -v python3 >/dev/null; then
		unsupported "no python3 here"
		return 0
	fi
	# sed reads all of it: head would leave python's second line a broken pipe.
	if [ "$(python3 -c "$ring_script" | sed -n 1p)" != "io_uring_setup: a ring" ]; then
		unsupported "this kernel makes no io_uring ring here"
		return 0
	fi
	"$EMULATOR" "$@" python3 -c "$ring_script" 2>"$scratch/said"
	sed 's/^/said: /' "$scratch/said"
}
testing "io_uring: refused with ENOSYS, said once" 0 \
    "io_uring_setup: Function not implemented\nio_uring_setup: Function not implemented\nsaid: adder_emulator: io_uring refused (io_uring_setup fails with ENOSYS), since /dev/adder would be missing in a ring; --io-uring lets rings through\n" \
    rings --
testing "io_uring: --io-uring lets rings through" 0 \
    "io_uring_setup: a ring\nio_uring_setup: a ring\n" rings --io-uring --
