/* SPDX-License-Identifier: MIT */
/* Empty: nothing in it is needed for the routines built here. */
