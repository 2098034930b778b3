// TEMPORARY: stand-ins until the installation run's own definitions land in
// install/driver/run.cpp. Weak, so the real ones win; this file goes away then.
#include "install/driver/run.h"
#include "install/screen/dialogs.h"

#include <cstdlib>

__attribute__((weak)) void exit_installation(void)
{
    release_buffers();
    std::exit(exit_status);
}
