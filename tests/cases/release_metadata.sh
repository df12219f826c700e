# SPDX-License-Identifier: MIT
# The version is written once, in CMakeLists.txt; what else names it must
# agree.
cmake_version=$("$SOURCE_DIR/scripts/version.sh" 2>/dev/null || true)

# man_page_version PAGE
man_page_version()
{
	sed -n 's/^\.TH .* "adder \([^"]*\)".*/\1/p' "$1"
}

# Less the Debian revision after the last "-".
changelog_version()
{
	sed -n '1s/^adder-client (\([^)]*\)-[^-)]*).*/\1/p' "$SOURCE_DIR/debian/changelog"
}

version_given()
{
	[ -n "$cmake_version" ] && echo yes
}

testing "CMakeLists.txt gives a version" 0 "yes\n" version_given
testing "man page names the version of CMakeLists.txt" 0 "$cmake_version\n" \
    man_page_version "$MAN_PAGE"
testing "emulator's man page names the version of CMakeLists.txt" 0 \
    "$cmake_version\n" man_page_version "$EMULATOR_MAN_PAGE"
testing "debian/changelog's last entry is that version, with a revision" 0 "$cmake_version\n" \
    changelog_version

# Every source file names its licence on one of its first lines: MIT for
# the project's own, GPL-2.0 for the stand-in kernel driver.  (The licence
# texts, the README and the Debian files whose format has no comments are
# the exceptions.)
licence_of_each_file()
{
	if ! git -C "$SOURCE_DIR" rev-parse --git-dir >/dev/null 2>&1; then
		unsupported "not a git checkout: git lists the source files"
		return 0
	fi
	git -C "$SOURCE_DIR" ls-files |
	    grep -v -x -e LICENSE -e README.md -e debian/changelog \
		-e debian/copyright -e debian/source/format |
	    while read -r file; do
		licence=MIT
		case "$file" in board/driver/*) licence=GPL-2.0 ;; esac
		head -n 3 "$SOURCE_DIR/$file" |
		    grep -Eq "SPDX-License-Identifier: $licence( |\*|$)" ||
		    echo "$file: not $licence"
	    done
}
testing "every source file names its licence" 0 "" licence_of_each_file
