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

# Tags of a newer release's lintian that ask for what the releases before
# it cannot have, while the source package builds on every release from
# bookworm on: a Standards-Version newer than bookworm's policy, debhelper
# compat 14 (bookworm's debhelper has 13 at most), and no Priority or
# Rules-Requires-Root field (fields dpkg before 1.22.13 wants to see, and
# lintian on bookworm asks for); and DEP-12's upstream metadata, which has
# nothing to name for a project whose upstream is this tree (the overrides
# of debian/source say the same of a watch file and a homepage).
# (Filtered from the output: an older lintian refuses to suppress a tag
# it does not know.)
release_tags='out-of-date-standards-version|package-uses-old-debhelper-compat-version'
release_tags=$release_tags'|redundant-priority-optional-field|redundant-rules-requires-root-no-field'
release_tags=$release_tags'|upstream-metadata-file-is-missing'

# Everything lintian says, overridden tags and the release's apart; as root
# it warns about being root, which is no finding.
lintian_findings()
{
	lintian --pedantic --display-info "$changes" 2>&1 |
	    grep -v -E "^running with root privileges is not recommended!\$|^[A-Z]: [^ ]+( source)?: ($release_tags)( |\$)" ||
	    true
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

# Built-Using read back as "PACKAGE VERSION" lines, the form in which the
# sysroot records the sources it was built from; anything but an exact
# "PACKAGE (= VERSION)" is left as it is, and so fails.
built_using_versions()
{
	field Built-Using | tr ',' '\n' |
	    sed -e 's/^ *//' -e 's/^\([^ ]*\) (= \([^ )]*\))$/\1 \2/' | sort
}

# A second build of unchanged inputs runs no dpkg-buildpackage; a changed
# input does.  Both build from copies (a package folder, or the tree too),
# with a dpkg-buildpackage first on PATH that only says it was called.
fake_dpkg_buildpackage()
{
	mkdir -p "$scratch/fake"
	printf '#!/bin/sh\necho dpkg-buildpackage called\nexit 1\n' \
	    >"$scratch/fake/dpkg-buildpackage"
	chmod +x "$scratch/fake/dpkg-buildpackage"
}

build_again()
{
	fake_dpkg_buildpackage
	rm -rf "$scratch/deb-again"
	cp -R "$DEB_DIR" "$scratch/deb-again"
	PATH=$scratch/fake:$PATH bash "$SOURCE_DIR/scripts/build-deb.sh" \
	    "$scratch/deb-again" "$(dirname "$ARMV5T_SYSROOT")" 2>&1 |
	    sed -n 's/^\(Debian package is up to date\):.*/\1/p; /called/p'
}

build_after_change()
{
	fake_dpkg_buildpackage
	rm -rf "$scratch/deb-changed" "$scratch/tree"
	cp -R "$DEB_DIR" "$scratch/deb-changed"
	mkdir -p "$scratch/tree"
	(cd "$SOURCE_DIR" && tar --exclude=./build --exclude=./.git -cf - .) |
	    tar -xf - -C "$scratch/tree"
	echo "changed" >>"$scratch/tree/README.md"
	PATH=$scratch/fake:$PATH bash "$scratch/tree/scripts/build-deb.sh" \
	    "$scratch/deb-changed" "$(dirname "$ARMV5T_SYSROOT")" 2>&1 |
	    sed -n 's/^\(Debian package is up to date\):.*/\1/p; /called/p'
}

testing "lintian --pedantic --display-info finds nothing" 0 "" \
    needs_package lintian_findings
testing "files: the executable, its man page, copyright, musl's notice" 0 \
    "./usr/bin/user_application\n./usr/share/doc/adder-client/changelog.Debian.gz\n./usr/share/doc/adder-client/copyright\n./usr/share/doc/adder-client/musl-COPYRIGHT.gz\n./usr/share/lintian/overrides/adder-client\n./usr/share/man/man1/user_application.1.gz\n" \
    needs_package package_files
testing "/usr/bin/user_application is this build's, stripped" 0 "same\n" \
    needs_package packaged_executable
testing "Built-Using: the musl and gcc versions the sysroot records" 0 \
    "$(sort "$ARMV5T_SYSROOT/source-versions")\n" needs_package built_using_versions
testing "architecture armel" 0 "armel\n" needs_package field Architecture
testing "make deb again, nothing changed: no dpkg-buildpackage" 0 \
    "Debian package is up to date\n" needs_package build_again
testing "make deb after a change to the tree: dpkg-buildpackage again" 0 \
    "dpkg-buildpackage called\n" needs_package build_after_change
