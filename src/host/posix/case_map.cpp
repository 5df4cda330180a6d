// The country case map of the POSIX host.
#include "host/host.h"

// POSIX offers no case map of the DOS code pages: bytes from 0x80 up stay as
// they are, and the decision is made once and for all here.
unsigned char host_country_upper(unsigned char c) { return c; }
