# SPDX-License-Identifier: MIT
# On a 64-bit kernel: the probe as a 64-bit program (PROBE64) beside
# the 32-bit one of device.sh, so that both the native and the compat ioctl
# paths are shown; and the compat path shown to be the client's.
native_checks="fresh_operands per_descriptor wrap unknown_code bad_address"
for check in $native_checks; do
	testing "64-bit device $check" 0 "$check: ok\n" \
	    with_device "$PROBE64" "$check"
done
testing "client fails without the driver's compat entry" 255 \
    "fd 3\nUnable to send the first value to /dev/adder: Not a tty\n" \
    without_compat_ioctl "$CLIENT" 5 7
# shellcheck disable=SC2086 # one check a word
testing "64-bit probe works without the driver's compat entry" 0 \
    "$(for check in $native_checks; do printf '%s: ok\\n' "$check"; done)" \
    without_compat_ioctl "$PROBE64" $native_checks
