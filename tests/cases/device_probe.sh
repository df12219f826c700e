# SPDX-License-Identifier: MIT
# The device itself, through the probe.
for check in fresh_operands per_descriptor wrap unknown_code bad_address \
    shared_descriptor reopen seek path_only paths; do
	testing "device $check" 0 "$check: ok\n" with_device "$PROBE" "$check"
done
testing "device node" 0 "node: ok\n" node_status with_device "$PROBE" node
testing "device no_data" 0 "no_data: ok\n" driver_only with_device "$PROBE" no_data
