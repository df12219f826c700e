# SPDX-License-Identifier: MIT
# Complete exchanges with a working device.
testing "5 and 7" 0 "$(exchange_lines 3 5 7 12)" with_device "$CLIENT" 5 7
testing "negative value" 0 "$(exchange_lines 3 -4 10 6)" with_device "$CLIENT" -4 10
testing "sum wraps past the largest value" 0 \
    "$(exchange_lines 3 2147483647 1 -2147483648)" with_device "$CLIENT" 2147483647 1
testing "standard input closed" 0 "$(exchange_lines 0 5 7 12)" \
    closed_stdin with_device "$CLIENT" 5 7
testing "standard output unwritable" 255 "" full_stdout with_device "$CLIENT" 5 7

# How arguments convert, seen through the value lines.
# converts NAME ARGUMENT VALUE
converts()
{
	testing "converts $1" 0 "$(exchange_lines 3 "$3" 0 "$3")" \
	    with_device "$CLIENT" "$2" 0
}
converts "trailing text" 12abc 12
converts "no digits" abc 0
converts "empty argument" "" 0
converts "sign alone" - 0
converts "two signs" --1 0
converts "leading blank" " -7" -7
converts "leading white space" "$(printf '\t\n\v\f\r 42')" 42
converts "plus sign" +5 5
converts "leading zeros" 007 7
converts "hex prefix" 0x10 0
converts "largest value" 2147483647 2147483647
converts "one past the largest" 2147483648 2147483647
converts "smallest value" -2147483648 -2147483648
converts "one past the smallest" -2147483649 -2147483648
converts "2 to the 32" 4294967296 2147483647
converts "far beyond 64 bits" 123456789012345678901234567890 2147483647
converts "far below 64 bits" -123456789012345678901234567890 -2147483648
testing "converts the second value too" 0 "$(exchange_lines 3 1 -9 -8)" \
    with_device "$CLIENT" 1 " -9xyz"
