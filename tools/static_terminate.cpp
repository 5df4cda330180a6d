// Linked into the static module only. The C++ runtime's default terminate
// handler prints the demangled type of an uncaught exception and so brings
// the runtime's whole name demangler (about 40 KB) into a static
// executable. This one, found first by the linker, says what happened in
// plain words and aborts, as the default does.
#include <unistd.h>

#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static const char message[] = "dozadav: terminate called (an error the module does not handle)\n";
    (void)!::write(2, message, sizeof message - 1);
    std::abort();
}

}  // namespace __gnu_cxx
