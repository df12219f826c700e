# A wrong number of values: the usage line alone, status 255.
testing "no values" 255 "$(usage_line "$CLIENT")" with_device "$CLIENT"
testing "one value" 255 "$(usage_line "$CLIENT")" with_device "$CLIENT" 5
testing "three values" 255 "$(usage_line "$CLIENT")" with_device "$CLIENT" 5 7 9
