// System variables and machine probes: init_system_vars creates, before the script is
// opened, every predefined name of the script language (machine values, installation
// values, internal switches, built-in functions). Called once by the installation run;
// the accessors below serve the compiler, the install pass and the start-up file editors.
#pragma once

#include <cstdint>

struct ProjectRecord;
struct var_rec;

// Revision of the script language reported to scripts.
enum { SYS_PLATFORM = 2, SYS_REVMAJOR = 3, SYS_REVMINOR = 20, SYS_REVSUB = 19 };

// The serial and parallel port tables: entry 0 the number of ports, entries 1 to 4
// the ports. Nothing fills them, so @COMTOTAL, @LPTTOTAL, @COM and @LPT give 0.
extern uint16_t com_ports[5];
extern uint16_t lpt_ports[5];

// Clears the project record, probes the machine and creates every system variable and
// built-in function in its order; returns the record of the last variable created.
var_rec *init_system_vars(ProjectRecord *project);

// The boot drive letter ('A'..'Z'): settles @BOOTDRIVE from COMSPEC at its first use
// (as a script reference does) and gives the stored letter afterwards.
char boot_drive(ProjectRecord *project);

// The refresh routines of the computed system variables that are not built-ins
// proper: @COM / @LPT (one integer argument 1..4) and @BOOTDRIVE.
void f_port(ProjectRecord *project, int handle, var_rec *self);
void f_bootdrive(ProjectRecord *project, int handle, var_rec *self);
