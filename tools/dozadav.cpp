// The self-extractor module: finds the archive behind its own image and
// lists, tests or extracts its entries.
#include "module/run_module.h"
#include "host/host.h"

int main(int argc, char** argv) { run_module(argc, host_arguments(argc, argv)); }
