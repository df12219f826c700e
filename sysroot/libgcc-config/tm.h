/* SPDX-License-Identifier: MIT */
/* The one target fact libgcc2.c needs that gcc's own build would supply:
 * an ARM word is four bytes. */
#define MIN_UNITS_PER_WORD 4
