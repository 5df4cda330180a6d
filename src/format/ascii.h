// ASCII case. Names of the format and DOS device and drive names compare
// without ASCII case; bytes from 0x80 up are left to the country case map of
// the host (host_country_upper).
#pragma once

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
