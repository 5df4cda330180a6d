// Placeholder until multi-volume packing lands.
#include "pack/multivolume.h"

std::string pack_volumes(const PackOptions&, const std::vector<PackEntry>&) {
    return "multi-volume sets are not available yet";
}
