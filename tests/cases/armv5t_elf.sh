# SPDX-License-Identifier: MIT
# What the ARM executable is, from its ELF headers.
readelf=${READELF:-arm-linux-gnueabi-readelf}

# header_field NAME: the value of one line of the ELF header.
header_field()
{
	"$readelf" -h "$CLIENT" | sed -n "s/^ *$1: *//p"
}

attribute()
{
	"$readelf" -A "$CLIENT" | sed -n "s/^ *$1: *//p"
}

has_program_header()
{
	"$readelf" -lW "$CLIENT" | awk -v type="$1" '$1 == type { found = 1 } END { print found ? "yes" : "no" }'
}

testing "32-bit" 0 "ELF32\n" header_field Class
testing "little-endian" 0 "2's complement, little endian\n" header_field Data
testing "ARM" 0 "ARM\n" header_field Machine
testing "EABI version 5, soft-float" 0 "0x5000200, Version5 EABI, soft-float ABI\n" header_field Flags
testing "executable" 0 "EXEC (Executable file)\n" header_field Type
testing "no interpreter" 0 "no\n" has_program_header INTERP
testing "no dynamic section" 0 "no\n" has_program_header DYNAMIC
testing "architecture ARMv5T" 0 "v5T\n" attribute Tag_CPU_arch
testing "Thumb only as ARMv5T has it" 0 "Thumb-1\n" attribute Tag_THUMB_ISA_use
testing "no floating-point unit" 0 "" attribute Tag_FP_arch
