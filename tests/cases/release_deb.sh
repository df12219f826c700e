# SPDX-License-Identifier: MIT
# The Debian package that `make deb` builds (DEB_DIR), as lintian and dpkg
# see it on the host.
# shellcheck disable=SC2012 # the names make deb gives have no blanks
deb=$(ls "$DEB_DIR"/adder-client_*_armel.deb 2>/dev/null | tail -n 1)
changes=${deb%.deb}.changes

# needs_package COMMAND...: skipped, with the reason, before `make deb`.
needs_package()
{
	if [ -z "$deb" ]; then
		unsupported "no package in $DEB_DIR: run make deb"
		return 0
	fi
	"$@"
}

# Everything lintian says, overridden tags apart; as root it warns about
# being root, which is no finding.
lintian_findings()
{
	lintian --pedantic --display-info "$changes" 2>&1 |
	    grep -v '^running with root privileges is not recommended!$' || true
}

package_files()
{
	dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort
}

# The packaged executable is the one this build made, as cmake --install
# --strip stages it: dpkg-buildpackage's own flags did not reach it.
packaged_executable()
{
	rm -rf "$scratch/deb"
	dpkg-deb -x "$deb" "$scratch/deb" &&
	    arm-linux-gnueabi-strip -o "$scratch/stripped" "$CLIENT" &&
	    cmp "$scratch/stripped" "$scratch/deb/usr/bin/user_application" && echo same
}

field()
{
	dpkg-deb -f "$deb" "$1"
}

# Built-Using names the source versions the sysroot was built from.
expected_built_using()
{
	sed 's/^\([^ ]*\) \(.*\)/\1 (= \2)/' "$ARMV5T_SYSROOT/source-versions" |
	    sort | paste -sd, | sed 's/,/, /g'
}

testing "lintian --pedantic --display-info finds nothing" 0 "" \
    needs_package lintian_findings
testing "files: the executable, its man page, copyright, musl's notice" 0 \
    "./usr/bin/user_application\n./usr/share/doc/adder-client/changelog.gz\n./usr/share/doc/adder-client/copyright\n./usr/share/doc/adder-client/musl-COPYRIGHT.gz\n./usr/share/lintian/overrides/adder-client\n./usr/share/man/man1/user_application.1.gz\n" \
    needs_package package_files
testing "/usr/bin/user_application is this build's, stripped" 0 "same\n" \
    needs_package packaged_executable
testing "Built-Using: the musl and gcc-12 source versions" 0 \
    "$(expected_built_using)\n" needs_package field Built-Using
testing "architecture armel" 0 "armel\n" needs_package field Architecture
