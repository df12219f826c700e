# SPDX-License-Identifier: MIT
# The release tarball (make dist) of the committed tree, and `make arm` in
# it with no git to be had.
version=$("$SOURCE_DIR/scripts/version.sh")
tarball=$scratch/dist/adder-$version.tar.gz

# needs_checkout COMMAND...: skipped where the tree is no git checkout
# (itself unpacked from a tarball, say).
needs_checkout()
{
	if ! git -C "$SOURCE_DIR" rev-parse --git-dir >/dev/null 2>&1; then
		unsupported "$SOURCE_DIR is not a git checkout"
		return 0
	fi
	"$@"
}

make_dist()
{
	bash "$SOURCE_DIR/scripts/dist.sh" "$scratch/dist" >/dev/null 2>&1 &&
	    tar -tzf "$tarball" | sed -n "s|^adder-$version/\([^/]*\)/\{0,1\}\$|\1|p" |
	    grep -E '^(CMakeLists.txt|LICENSE|Makefile|README.md|debian|\.git)$' | sort
}

# A git that fails and leaves a trace, first on PATH.  The build uses this
# build's sysroot, which it would build again, over this one, if the
# tarball's sysroot/ were not the tree's.
build_without_git()
{
	if ! git -C "$SOURCE_DIR" diff --quiet HEAD -- sysroot; then
		unsupported "uncommitted changes to sysroot/"
		return 0
	fi
	mkdir -p "$scratch/no-git" "$scratch/unpacked"
	printf '#!/bin/sh\necho "git $*" >>"%s/git-calls"\nexit 127\n' "$scratch" \
	    >"$scratch/no-git/git"
	chmod +x "$scratch/no-git/git"
	tar -xzf "$tarball" -C "$scratch/unpacked" &&
	    (cd "$scratch/unpacked/adder-$version" &&
		PATH=$scratch/no-git:$PATH make arm SYSROOT="$(dirname "$ARMV5T_SYSROOT")" \
		    >"$scratch/dist-build.log" 2>&1) ||
	    { cat "$scratch/dist-build.log" >&2; return 1; }
	[ ! -e "$scratch/git-calls" ] || cat "$scratch/git-calls"
}

# The tarball's build is this build, unless the tree has changes that are
# not committed (which the tarball does not hold).
same_as_this_build()
{
	if ! git -C "$SOURCE_DIR" diff --quiet HEAD -- CMakeLists.txt cmake src sysroot; then
		unsupported "uncommitted changes to the build's inputs"
		return 0
	fi
	same_bytes "$(dirname "$CLIENT")" "$scratch/unpacked/adder-$version/build/armv5t" \
	    user_application
}

testing "make dist: adder-VERSION.tar.gz with the build files, no .git" 0 \
    "CMakeLists.txt\nLICENSE\nMakefile\nREADME.md\ndebian\n" needs_checkout make_dist
testing "make arm in the unpacked tarball, git never called" 0 "" \
    needs_checkout build_without_git
testing "the tarball builds this executable" 0 \
    "same      user_application\nsame      user_application, stripped\n" \
    needs_checkout same_as_this_build
