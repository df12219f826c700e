# SPDX-License-Identifier: MIT
# The device itself, through the probe: what every adder driver does (the
# three requests, the sum wrapped in 32 bits, many opens in a row, the
# node reached and refused as the kernel's own path walk and O_PATH do),
# then what the project's device does beyond that.
for check in wrap reopen path_only paths; do
	testing "device $check" 0 "$check: ok
" with_device "$PROBE" "$check"
done
for check in fresh_operands per_descriptor unknown_code bad_address \
    shared_descriptor seek; do
	testing "device $check" 0 "$check: ok
" \
	    our_driver with_device "$PROBE" "$check"
done
testing "device node" 0 "node: ok
" \
    our_driver node_status with_device "$PROBE" node
testing "device no_data" 0 "no_data: ok
" \
    our_driver driver_only with_device "$PROBE" no_data
