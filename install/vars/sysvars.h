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

// Value of an integer (or byte/drive) system variable or internal switch by name,
// without running a refresh routine; a missing name ends the run through get_var.
int32_t sysvar_value(ProjectRecord *project, const char *name);
// Sets an integer system variable or internal switch (e.g. "SIMULATE") by name.
void set_sysvar_value(ProjectRecord *project, const char *name, int32_t value);

// The value of @IMMEDIATE (non-zero: each disk's files are copied as its block is read).
int32_t immediate_mode(ProjectRecord *project);
// The value of the internal switch REQUIRES_HARDDISK.
int32_t requires_harddisk(ProjectRecord *project);
// The value of @ASSUMEHARDDISK.
int32_t assume_harddisk(ProjectRecord *project);
// The boot drive letter ('A'..'Z'): settles @BOOTDRIVE from COMSPEC at its first use
// (as a script reference does) and gives the stored letter afterwards.
char boot_drive(ProjectRecord *project);

// The refresh routines of the computed system variables that are not built-ins
// proper: @COM / @LPT (one integer argument 1..4) and @BOOTDRIVE.
void f_port(ProjectRecord *project, int handle, var_rec *self);
void f_bootdrive(ProjectRecord *project, int handle, var_rec *self);
