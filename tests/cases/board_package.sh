# SPDX-License-Identifier: MIT
# The Debian package (make deb) installed on the board with busybox's dpkg,
# and the client it installs.  The board's init image carries the package
# under the name make deb gives it, in /packages/.
for package_file in /packages/adder-client_*_armel.deb; do :; done
package_version=${package_file#/packages/adder-client_}
package_version=${package_version%_armel.deb}

install_package()
{
	mkdir -p /var/lib/dpkg/info
	[ -e /var/lib/dpkg/status ] || : >/var/lib/dpkg/status
	dpkg -i "$package_file"
}

listed_package()
{
	dpkg -l | awk '$2 == "adder-client" { print $1, $2, $3 }'
}

testing "dpkg -i installs the package" 0 \
    "Unpacking adder-client (from $package_file)...\nSetting up adder-client ($package_version)...\n" \
    install_package
testing "dpkg -l lists it as installed" 0 "ii adder-client $package_version\n" \
    listed_package
testing "the installed /usr/bin/user_application does the exchange" 0 \
    "$(exchange_lines 3 5 7 12)" with_device /usr/bin/user_application 5 7
testing "the installed client says what fails without the node" 255 \
    "$open_failure_lines" without_device /usr/bin/user_application 5 7
