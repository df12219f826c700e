# SPDX-License-Identifier: MIT
# The version is written once, in CMakeLists.txt; what else names it must
# agree.
cmake_version=$(sed -n 's/^project(adder VERSION \([0-9.]*\) .*/\1/p' \
    "$SOURCE_DIR/CMakeLists.txt")

man_page_version()
{
	sed -n 's/^\.TH .* "adder \([^"]*\)".*/\1/p' "$MAN_PAGE"
}

changelog_version()
{
	sed -n '1s/^adder-client (\([^)]*\)).*/\1/p' "$SOURCE_DIR/debian/changelog"
}

version_given()
{
	[ -n "$cmake_version" ] && echo yes
}

testing "CMakeLists.txt gives a version" 0 "yes\n" version_given
testing "man page names the version of CMakeLists.txt" 0 "$cmake_version\n" \
    man_page_version
testing "debian/changelog's last entry is that version" 0 "$cmake_version\n" \
    changelog_version
