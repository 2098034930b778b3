// The version banner printed by INSTALL -v (and -V) and the usage of INSTALL --help,
// both before anything else. Called by the installation run.
#pragma once

void print_banner(void);
void print_usage(void);
