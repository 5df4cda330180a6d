// The names obzpack stores, checked so that every one comes back: a name the
// module would read as another (a '\' is a separator in the archive), one it
// refuses (a control character), or one that a Windows self-extractor cannot
// make (a device name, a reserved character, a trailing dot or blank, a name
// that is no UTF-8) is reported and left out. Upper-casing (-u, and the
// Windows target) follows Unicode's case rules on the UTF-8 names of a POSIX
// host, so that "música.txt" is stored as "MÚSICA.TXT".
#pragma once

#include <string>

// Why the module could not give back a file or directory named component
// (one component of a host path) as it is named: "" when it can. first: the
// component begins the stored name (where the module drops a drive
// designator, "A:"). windows: the archive is for a Windows self-extractor.
std::string unreturnable_name(const std::string& component, bool first, bool windows);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_utf8(const std::string& text);

// name upper-cased: every letter of a UTF-8 name (ASCII letters only for a
// name that is no UTF-8, and on a host whose names are not UTF-8).
std::string upper_case_name(const std::string& name);

// Whether this host's file names are UTF-8, so that the archive may say so.
bool host_names_are_utf8();
