// The installation run: the phases of one run of INSTALL in their order.
// Called by the entry in main.cpp only.
#pragma once

int install_main(int argc, char **argv);
