// The packer's CRC-32 joining is the format library's (format/crc32_combine.h).
#pragma once

#include "format/crc32_combine.h"
