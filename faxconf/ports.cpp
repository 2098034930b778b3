// Port layer selection: every port byte and tick reading of faxconf passes here, so the
// detection does not know whether it talks to a machine or to the simulator.
#include "faxconf/ports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
enum { LAYER_REAL, LAYER_SIM };
int layer = LAYER_REAL;
} // namespace

bool ports_open() {
    const char *how = std::getenv("FAXCONF_PORTS");
    if (how == nullptr || how[0] == '\0' || std::strcmp(how, "real") == 0) {
        layer = LAYER_REAL;
        // Without access every port reads as absent; the run goes on and finds nothing.
        real_ports_open();
        return true;
    }
    if (std::strncmp(how, "sim:", 4) == 0) {
        char error[300];
        if (!sim_load_file(how + 4, error, sizeof error)) {
            std::fprintf(stderr, "faxconf: %s\n", error);
            return false;
        }
        layer = LAYER_SIM;
        return true;
    }
    std::fprintf(stderr, "faxconf: FAXCONF_PORTS must be \"real\" or \"sim:FILE\", not \"%s\"\n",
                 how);
    return false;
}

void ports_close() {
    if (layer == LAYER_SIM) sim_unload();
    layer = LAYER_REAL;
}

uint8_t port_in(unsigned port) {
    return layer == LAYER_SIM ? sim_port_in(port) : real_port_in(port);
}

void port_out(unsigned port, uint8_t value) {
    if (layer == LAYER_SIM)
        sim_port_out(port, value);
    else
        real_port_out(port, value);
}

uint32_t port_ticks() { return layer == LAYER_SIM ? sim_ticks() : real_ticks(); }
