// Linked into the static module only. Starting a thread sets the new
// thread's pointer to its DNS resolver state, and in a static executable
// that one reference brings the C library's whole resolver with it (about
// 65 KB: configuration files, network interfaces, address parsing). The
// module resolves no names; this definition of the pointer, found first by
// the linker, stands in for the resolver's and keeps it out.
extern "C" {
__thread void* __libc_resp = nullptr;
}
