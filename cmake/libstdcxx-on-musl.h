/* Included before every C++ source of the ARMv5T build.  The C++ wrapper
 * headers come from Debian's cross g++, configured for glibc, and test the
 * glibc version with this macro; musl is no glibc of any version. */
#define __GLIBC_PREREQ(major, minor) 0
