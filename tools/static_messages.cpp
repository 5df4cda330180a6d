// Linked into the static module only. The module never sets a locale, so it
// runs in the "C" locale, where the C library's message catalogues give every
// text back as it is; yet the C and C++ runtimes' calls of gettext bring the
// whole catalogue machinery (about 40 KB: catalogue files, aliases, plural
// forms) into a static executable. These, found first by the linker, give
// back the text as the "C" locale does.
extern "C" {

char* gettext(const char* text) { return const_cast<char*>(text); }

char* dcgettext(const char*, const char* text, int) { return const_cast<char*>(text); }

char* __dcgettext(const char*, const char* text, int) { return const_cast<char*>(text); }

}
