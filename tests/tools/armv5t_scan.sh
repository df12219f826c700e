#!/bin/sh
# SPDX-License-Identifier: MIT
# Lists every instruction in an ARM executable that an ARMv5T core lacks.
#
#	armv5t_scan.sh EXECUTABLE [ALLOWED_FUNCTION...]
#
# Prints "function: instruction" for each one found outside the allowed
# functions, and each word of code objdump cannot decode ("function:
# <UNDEFINED> instruction: 0x..."), and exits 1 if there were any.  objdump
# follows the mapping symbols ($a, $t, $d), so literal pools print as .word
# and are skipped; the executable must not be stripped.  It decodes for
# every ARM architecture (-m arm): by default binutils 2.44 and later decode
# for the CPU the file's attributes name, ARMv5T here, and would show the
# very instructions looked for as undecodable.
set -eu

if [ $# -lt 1 ]; then
	echo "usage: armv5t_scan.sh EXECUTABLE [ALLOWED_FUNCTION...]" >&2
	exit 2
fi
executable=$1
shift
objdump=${OBJDUMP:-arm-linux-gnueabi-objdump}

"$objdump" -d -m arm "$executable" | awk -v allowed=" $* " '
BEGIN {
	cond = "(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?"
	# ARMv5TE and v5TEJ: doubleword transfers, preload, DSP arithmetic.
	beyond = "ldrd|strd|pld|pldw|mcrr|mrrc|qadd|qsub|qdadd|qdsub|" \
		"smla[bt][bt]|smlaw[bt]|smlal[bt][bt]|smul[bt][bt]|smulw[bt]|bxj"
	# ARMv6 and v6K: exclusives, byte reversal, extension, SIMD, hints.
	beyond = beyond "|ldrex[bhd]?|strex[bhd]?|clrex|rev|rev16|revsh|" \
		"[su]xta?(b|h|b16)|sel|cps(ie|id)?|srs(ia|ib|da|db)?|rfe(ia|ib|da|db)?|" \
		"setend|pkhbt|pkhtb|[su]sat|[su]sat16|smmul|smmulr|smmla|smmlar|" \
		"smmls|smmlsr|smuadx?|smusdx?|smladx?|smlsdx?|smlaldx?|smlsldx?|" \
		"umaal|[su]h?(add|sub)(8|16)|[su]h?(asx|sax|addsubx|subaddx)|" \
		"q(add|sub)(8|16)|q(asx|sax|addsubx|subaddx)|uq(add|sub)(8|16)|" \
		"uq(asx|sax)|usada?8|mcrr2|mrrc2|yield|wfe|wfi|sev"
	# ARMv6T2, v7 and later: wide immediates, bit fields, barriers,
	# division, acquire/release.
	beyond = beyond "|movw|movt|bfc|bfi|[su]bfx|rbit|mls|ldrht|strht|" \
		"ldrsbt|ldrsht|dmb|dsb|isb|ssbb|pssbb|csdb|pli|[su]div|dbg|smc|hvc|eret|" \
		"lda|ldab|ldah|ldaex[bhd]?|stl|stlb|stlh|stlex[bhd]?|crc32[bhw]|crc32c[bhw]"
	pattern = "^(" beyond ")" cond "(\\.[wn])?$"
	found = 0
}
/^[0-9a-f]+ <.*>:$/ {
	function_name = $2
	gsub(/[<>:]/, "", function_name)
	next
}
/^ *[0-9a-f]+:\t/ {
	split($0, field, "\t")
	raw = field[2]
	gsub(/ /, "", raw)
	mnemonic = field[3]
	sub(/ .*/, "", mnemonic)
	if (mnemonic == "" && $0 ~ /<UNDEFINED>/) {
		comment = $0
		sub(/.*[@;] */, "", comment)
		if (index(allowed, " " function_name " ") == 0) {
			print function_name ": " comment
			found = 1
		}
		next
	}
	if (mnemonic ~ /^\./ || mnemonic == "")
		next
	# VFP and Advanced SIMD (soft-float code has none); Thumb-2 wide
	# encodings, which objdump shows as two halfwords.
	bad = mnemonic ~ pattern || mnemonic ~ /^v[a-z]/ ||
	      (field[2] ~ /^[0-9a-f]{4} [0-9a-f]{4} *$/ && mnemonic !~ /^blx?$/)
	# The hint form of nop (ARMv6K); the old "mov r0, r0" form is fine.
	if (mnemonic ~ /^nop/ && raw ~ /^.320f0/)
		bad = 1
	if (bad && index(allowed, " " function_name " ") == 0) {
		print function_name ": " field[3]
		found = 1
	}
}
END { exit found }
'
