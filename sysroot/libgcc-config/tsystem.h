/* SPDX-License-Identifier: MIT */
/* Freestanding: libgcc2.c needs only size_t from the system headers. */
#include <stddef.h>
