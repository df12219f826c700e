# The device itself, through the probe.
for check in fresh_operands per_descriptor wrap unknown_code bad_address; do
	testing "device $check" 0 "$check: ok\n" with_device "$PROBE" "$check"
done
