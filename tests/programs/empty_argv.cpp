// SPDX-License-Identifier: MIT
// Calls the client's entry with an empty argument vector.  Linux 5.18 and
// later never start a program that way (they supply an empty name), but
// older kernels, the target's among them, do.
#define main user_application_main
#include "user_application.cpp"
#undef main

int main()
{
	char *no_arguments[] = { nullptr };

	return user_application_main(0, no_arguments);
}
