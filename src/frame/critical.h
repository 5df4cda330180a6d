// The critical-error handler: a failed device operation that the user could
// mend is reported with its drive or device, and "OK to retry (y/n)? " decides
// whether it is retried, failed or the run aborted.
#pragma once

#include "host/host.h"

void install_critical_handler();
DeviceErrorAction critical_error_handler(const DeviceError& error);
void console_out(const char* text);
