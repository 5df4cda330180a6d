// The volume files of the set being read are never written over.
#pragma once

#include <string>

// Whether writing path would overwrite a volume file of the set being read:
// one already opened or present when a volume was opened (whatever name or
// link leads to it), or a file in the volumes' folder named like one of the
// set's volumes (so not even a volume yet to come can be planted).
// A caller that knows nothing exists at path says so with exists, which
// saves looking up what file the path is.
bool is_volume_file_of_set(const std::string& path, bool exists = true);
