# SPDX-License-Identifier: MIT
# The device itself, through the probe: what every adder driver does (the
# three requests, the sum wrapped in 32 bits, many opens in a row, the
# node reached and refused as the kernel's own path walk and O_PATH do),
# then what the project's device does beyond that.
for check in wrap reopen path_only paths; do
	testing "device $check" 0 "$check: ok\n" with_device "$PROBE" "$check"
done
for check in fresh_operands per_descriptor unknown_code bad_address \
    shared_descriptor node seek; do
	testing "device $check" 0 "$check: ok\n" \
	    our_driver with_device "$PROBE" "$check"
done
testing "device no_data" 0 "no_data: ok\n" \
    our_driver driver_only with_device "$PROBE" no_data
