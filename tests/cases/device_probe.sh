# SPDX-License-Identifier: MIT
# The device itself, through the probe.
for check in fresh_operands per_descriptor wrap unknown_code bad_address \
    shared_descriptor reopen node; do
	testing "device $check" 0 "$check: ok\n" with_device "$PROBE" "$check"
done
