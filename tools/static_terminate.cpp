// Linked into the static module only. The C++ runtime's default terminate
// handler prints the demangled type of an uncaught exception and so brings
// the runtime's whole name demangler (about 40 KB) into a static
// executable. This one, found first by the linker, says what happened in
// plain words and aborts, as the default does.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    static const char message[] = "dozadav: terminate called (an error the module does not handle)\n";
    (void)!::write(2, message, sizeof message - 1);
    std::abort();
}

}  // namespace __gnu_cxx

// The same for a failed assertion inside the C library: its own handler
// formats the message through the wide-character printf (about 30 KB in a
// static executable). This one says the same in plain words.
extern "C" [[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line,
                                           const char* function) {
    static const char message[] = "dozadav: internal check failed: ";
    (void)!::write(2, message, sizeof message - 1);
    (void)!::write(2, assertion, std::strlen(assertion));
    (void)!::write(2, "\n", 1);
    (void)file;
    (void)line;
    (void)function;
    std::abort();
}
