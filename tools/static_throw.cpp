// Linked into the static module only. The C++ runtime's helpers that throw
// its standard exceptions translate their messages through gettext, and in a
// static executable that brings the C library's message catalogues, locale
// loading and character-set conversion with it (about 100 KB). These
// definitions, found first by the linker, take their place. Only running
// out of memory is caught by the module; the logic errors (a length past a
// container's limit, an index out of range) are never caught, so they end
// in the terminate handler here as they would after an uncaught throw.
// Should a new use of the library need a helper that is not here, the link
// fails with a duplicate definition: add it here.
#include <exception>
#include <new>

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_logic_error(const char*) { terminate(); }
void __throw_length_error(const char*) { terminate(); }
void __throw_out_of_range_fmt(const char*, ...) { terminate(); }

}  // namespace std
