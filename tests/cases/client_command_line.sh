# SPDX-License-Identifier: MIT
# A wrong number of values: the usage line alone, status 255, and the device
# is never opened (an open would print a descriptor line).
testing "no values" 255 "$(usage_line "$CLIENT")" device_untouched "$CLIENT"
testing "one value" 255 "$(usage_line "$CLIENT")" device_untouched "$CLIENT" 5
testing "three values" 255 "$(usage_line "$CLIENT")" device_untouched "$CLIENT" 5 7 9
