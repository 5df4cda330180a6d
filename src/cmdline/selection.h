// File-name selection: the NameList of upper-cased patterns, list files, and
// the decision whether a stored name selects the current entry.
#pragma once

#include <string>

#include "common/records.h"

void name_list_init(NameList& list, int limit);
// Stores an upper-cased copy; 0 on success (counter + 1), -1 after a message.
int name_list_add(NameList& list, const char* name, int* counter);
std::string name_list_get(const NameList& list, int index);
int name_list_count(const NameList& list);
// Name slots allocated so far (the list grows in steps).
int name_list_capacity(const NameList& list);
void build_name_list();
// 1-based position of the first stored name that selects the current entry
// (header.name, header.name_offset), 0 when none does.
int select_entry();
int wildcard_match(const char* name, const char* pattern);
// Length of the directory part: up to and including the last separator or
// ':'. Copies the parts into dir and file when given.
int path_prefix_length(const char* path, std::string* dir = nullptr, std::string* file = nullptr);
void report_unfound_args();
