// The version banner printed by INSTALL -v (and -V) before anything else.
// Called by the installation run.
#pragma once

void print_banner(void);
