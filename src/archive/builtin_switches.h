// The built-in switch line of an archive comment.
#pragma once

// Applies a "))" switch line at the start of the comment; returns the offset
// in the comment from which it is displayed.
int apply_builtin_switches(const char* comment);
