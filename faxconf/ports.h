// The one interface through which faxconf reaches the boards: port bytes and the tick
// count. ports.cpp picks the real form (ports_real.cpp) or the simulator (ports_sim.cpp)
// from FAXCONF_PORTS; detect.cpp and timing.cpp call it.
#pragma once

#include <cstdint>

// Selects the port layer from FAXCONF_PORTS (unset or "real": the machine's ports;
// "sim:FILE": the simulator). False, with a message on stderr, when that fails.
bool ports_open();
void ports_close();

uint8_t port_in(unsigned port);
void port_out(unsigned port, uint8_t value);
// The timer tick count: 18.2 ticks per second, 32 bits.
uint32_t port_ticks();

// The real form.
bool real_ports_open();
uint8_t real_port_in(unsigned port);
void real_port_out(unsigned port, uint8_t value);
uint32_t real_ticks();

// The simulator: a machine described by a text (format in ports_sim.cpp).
// On a bad description, false with the message in error (at least 200 bytes).
bool sim_load_file(const char *path, char *error, unsigned size);
bool sim_load_text(const char *text, char *error, unsigned size);
void sim_unload();
uint8_t sim_port_in(unsigned port);
void sim_port_out(unsigned port, uint8_t value);
uint32_t sim_ticks();
// Virtual milliseconds since the machine was loaded.
uint64_t sim_elapsed_ms();
