// File-name selection: the NameList of patterns, list files, and the decision
// whether one of the stored patterns selects the current entry.
//
// select_entry runs for every entry of every volume, and the list may hold
// up to 16000 names. Names whose file part holds no wildcard can only select
// entries whose name has a known form, so they are indexed by that form; the
// index only proposes candidates, and every candidate is confirmed by the
// plain matching rule, so the answer is the one a scan in list order gives.
#include "cmdline/selection.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "cmdline/switches.h"
#include "common/records.h"
#include "entries/file_services.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"

struct NameList {
    int limit = 0;
    int capacity = 0;
    int count = 0;
    char** names = nullptr;  // capacity slots, count of them used
    unsigned version = 0;    // changes with every change of the list
};

NameList name_list;

namespace {

// Every list change takes a new version number, so an index can tell whether
// it still describes the list.
unsigned next_version = 0;

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

bool is_dir_end(char c) { return is_path_separator(c) || c == ':'; }

bool has_wildcard(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

// The form a name must have for a pattern without wildcards to match it: the
// ASCII letters upper-cased and the trailing dots dropped (a '.' of the
// pattern matches the end of a name).
std::string literal_key(const char* begin, const char* end) {
    while (end > begin && end[-1] == '.') --end;
    std::string key(begin, end);
    for (char& c : key) c = upper_ascii(c);
    return key;
}

std::string literal_key(const char* text) { return literal_key(text, text + std::strlen(text)); }

// The matching mode: -p levels above 2 act like -p.
int effective_mode(int path_match) {
    if (path_match == 0) return 0;
    return path_match == 2 ? 2 : 1;
}

const char* component_end(const char* p) {
    while (*p && !is_path_separator(*p)) ++p;
    return p;
}

// The matching rule for one stored name and one entry name.
bool name_selects(const char* pattern, const char* entry, int mode, int name_offset) {
    int pd = path_prefix_length(pattern);
    int ed = path_prefix_length(entry);
    if (mode == 2) {
        if (std::strncmp(entry, pattern, static_cast<size_t>(pd)) != 0) return false;
        const char* part = entry + pd;
        std::string below(part, component_end(part));
        return wildcard_match(below.c_str(), pattern + pd) != 0;
    }
    if (mode == 0 && pd == 0) return wildcard_match(entry + ed, pattern) != 0;
    return pd == name_offset && std::strncmp(entry, pattern, static_cast<size_t>(ed)) == 0 &&
           wildcard_match(entry + ed, pattern + pd) != 0;
}

// The index over one list for one matching mode.
struct SelectionIndex {
    const NameList* list = nullptr;
    unsigned version = 0;
    int mode = -1;
    // Names without a wildcard in their file part, by the key of what they
    // can match; positions in list order.
    std::unordered_map<std::string, std::vector<int>> literal;
    // The same names again in list order, for entries whose stored name
    // offset disagrees with their own directory part.
    std::vector<int> literal_in_order;
    // Every other name, in list order.
    std::vector<int> wildcard;
};

SelectionIndex index_cache;

// Key of a name with a directory part: the directory bytes as stored, a NUL,
// then the literal key of the file part.
std::string dir_key(const char* dir_begin, const char* dir_end, const std::string& file_key) {
    std::string key(dir_begin, dir_end);
    key += '\0';
    key += file_key;
    return key;
}

void build_index(const NameList& list, int mode) {
    SelectionIndex& x = index_cache;
    x.list = &list;
    x.version = list.version;
    x.mode = mode;
    x.literal.clear();
    x.literal_in_order.clear();
    x.wildcard.clear();
    for (int i = 0; i < list.count; ++i) {
        const char* p = list.names[i];
        int pd = path_prefix_length(p);
        if (has_wildcard(p + pd)) {
            x.wildcard.push_back(i);
            continue;
        }
        std::string key = (mode == 0 && pd == 0) ? literal_key(p) : dir_key(p, p + pd, literal_key(p + pd));
        x.literal[key].push_back(i);
        x.literal_in_order.push_back(i);
    }
}

// First position in a bucket whose name really selects the entry, or -1.
int first_in(const std::vector<int>& positions, const char* entry, int mode, int name_offset) {
    for (int i : positions)
        if (name_selects(index_cache.list->names[i], entry, mode, name_offset)) return i;
    return -1;
}

int first_in_bucket(const std::string& key, const char* entry, int mode, int name_offset) {
    auto it = index_cache.literal.find(key);
    return it == index_cache.literal.end() ? -1 : first_in(it->second, entry, mode, name_offset);
}

void keep_first(int& best, int candidate) {
    if (candidate >= 0 && (best < 0 || candidate < best)) best = candidate;
}

}  // namespace

void name_list_init(NameList& list, int limit) {
    for (int i = 0; i < list.count; ++i) std::free(list.names[i]);
    std::free(list.names);
    list.names = nullptr;
    list.limit = limit;
    list.capacity = 0;
    list.count = 0;
    list.version = ++next_version;
}

int name_list_add(NameList& list, const char* name, int* counter) {
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        msg_printf("No available memory to store %s\n", shown_name(name).c_str());
        return -1;
    }
    std::memcpy(copy, name, length + 1);
    poll_break();
    upper_case_string(copy);
    // Patterns are compared with names from the archive, which separate
    // their directories with '\'.
    for (char* c = copy; *c; ++c)
        if (*c == '/') *c = '\\';

    if (list.count >= list.limit) {
        msg_printf("Exceeded name limit of %d at %s\n", list.limit, shown_name(copy).c_str());
        std::free(copy);
        return -1;
    }
    if (list.count == list.capacity) {
        int step = list.limit / 8;
        if (step > 1024) step = 1024;
        int left = list.limit - list.count;
        int grown = list.count + (step < left ? step : left);
        if (grown <= list.count) grown = list.count + 1;  // a limit below 8
        void* names = std::realloc(list.names, static_cast<size_t>(grown) * sizeof(char*));
        if (!names) {
            msg_printf("No available memory to store %s\n", shown_name(copy).c_str());
            std::free(copy);
            return -1;
        }
        list.names = static_cast<char**>(names);
        list.capacity = grown;
    }
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (!text) {
        msg_printf("No available memory to store %s\n", shown_name(copy).c_str());
        std::free(copy);
        return -1;
    }
    std::memcpy(text, copy, length + 1);
    list.names[list.count++] = text;
    list.version = ++next_version;
    if (counter) ++*counter;
    std::free(copy);
    return 0;
}

std::string name_list_get(const NameList& list, int index) {
    if (index < 0 || index >= list.count) return {};
    return list.names[index];
}

int name_list_count(const NameList& list) { return list.count; }

int name_list_capacity(const NameList& list) { return list.capacity; }

namespace {

// The work buffer of build_name_list, released however the call ends.
struct LineBuffer {
    char* text;
    explicit LineBuffer(size_t size) : text(static_cast<char*>(alloc_near(size))) {}
    ~LineBuffer() { release_memory(text); }
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
};

}  // namespace

void build_name_list() {
    const size_t line_size = 512;
    LineBuffer buffer(line_size);
    char* line = buffer.text;
    for (size_t i = 0; i < arg_table.size(); ++i) {
        const std::string& arg = arg_table[i];
        if (arg[0] == '!') {
            if (arg.size() == 1) fatal_error(msg_missing_filename, shown_name(arg).c_str());
            Stream* list_file = open_or_fail(arg.substr(1), "r");
            arg_stored[i] = 1;
            bool failed = false;
            while (stream_gets(list_file, line, line_size)) {
                trim_line(line);
                if (line[0] == 0) continue;
                if (name_list_add(name_list, line, nullptr) != 0) {
                    failed = true;
                    break;
                }
            }
            stream_close(list_file);
            if (failed) break;
        } else if (name_list_add(name_list, arg.c_str(), &arg_stored[i]) != 0) {
            break;
        }
    }
}

int select_entry() {
    const NameList& list = name_list;
    int mode = effective_mode(settings.path_match);
    SelectionIndex& x = index_cache;
    if (x.list != &list || x.version != list.version || x.mode != mode)
        build_index(list, mode);

    const char* entry = header.name;
    int name_offset = header.name_offset;
    int ed = path_prefix_length(entry);
    int best = -1;

    if (mode == 2) {
        // A name's directory must be a leading part of the entry's path that
        // ends at a separator (or is empty).
        for (int at = 0;; ++at) {
            if (at == 0 || is_dir_end(entry[at - 1])) {
                const char* part = entry + at;
                std::string key = dir_key(entry, part, literal_key(part, component_end(part)));
                keep_first(best, first_in_bucket(key, entry, mode, name_offset));
            }
            if (entry[at] == 0) break;
        }
    } else {
        if (mode == 0) keep_first(best, first_in_bucket(literal_key(entry + ed), entry, mode, name_offset));
        if (ed == name_offset) {
            keep_first(best, first_in_bucket(dir_key(entry, entry + ed, literal_key(entry + ed)), entry, mode,
                                             name_offset));
        } else {
            // A stored name offset that differs from the entry's directory
            // part: names with a directory are checked one by one.
            for (int i : x.literal_in_order) {
                if (best >= 0 && i >= best) break;
                if (name_selects(list.names[i], entry, mode, name_offset)) {
                    best = i;
                    break;
                }
            }
        }
    }
    for (int i : x.wildcard) {
        if (best >= 0 && i >= best) break;
        if (name_selects(list.names[i], entry, mode, name_offset)) {
            best = i;
            break;
        }
    }
    return best < 0 ? 0 : best + 1;
}

int wildcard_match(const char* name, const char* pattern) {
    if (std::strcmp(pattern, "*.*") == 0) return 1;
    const char* n = name;
    const char* p = pattern;
    while (*p) {
        if (*p == '*') {
            while (*n && *n != '.') ++n;
            while (*p && *p != '.') ++p;
        } else if (*p == '?') {
            if (*n && *n != '.') ++n;
            ++p;
        } else if (*p == '.' && *n == 0) {
            ++p;
        } else {
            if (upper_ascii(*p) != upper_ascii(*n)) return 0;
            ++p;
            ++n;
        }
    }
    return *n == 0 ? 1 : 0;
}

int path_prefix_length(const char* path, std::string* dir, std::string* file) {
    int length = 0;
    for (int i = 0; path[i]; ++i)
        if (is_dir_end(path[i])) length = i + 1;
    if (dir) dir->assign(path, static_cast<size_t>(length));
    if (file) file->assign(path + length);
    return length;
}

void report_unfound_args() {
    for (size_t i = 0; i < arg_table.size(); ++i) {
        if (arg_stored[i] != 0 || arg_table[i] == "...") continue;
        msg_printf("Can't find %s\n", shown_name(arg_table[i]).c_str());
        record_exit_code(warning);
        count_error();
    }
}
