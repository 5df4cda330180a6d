// Placeholders until extraction lands.
#include <cstdlib>
#include "entries/extract.h"
#include "entries/overwrite.h"

// Calling any of these five ends the program at once, so no caller goes on with an invented
// result.
int extract_entry() { std::abort(); }
bool build_output_path(std::string&) { std::abort(); }
void position_output(int32_t, Stream*) { std::abort(); }
OverwriteVerdict decide_overwrite(const std::string&) { std::abort(); }
int offer_new_name(std::string&) { std::abort(); }
