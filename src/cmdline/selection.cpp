// File-name selection: the NameList of patterns, list files, and the decision
// whether one of the stored patterns selects the current entry.
//
// select_entry runs for every entry of every volume, and the list may hold
// up to 16000 names. The answer is the position of the first name in list
// order that selects the entry; an index finds it without trying every name.
//
// Names are grouped by what their directory part demands of the entry: in
// one group the directory condition holds for all names or for none, so a
// single hash look-up per entry (one per leading directory for subtrees)
// leaves only the file parts to match. The file parts of a group form a trie
// that wildcard_match runs along once for all of them: its walk never goes
// back, and the position in the name after a stretch of pattern depends on
// that stretch alone, so names with a common beginning share the steps for it.
#include "cmdline/selection.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "entries/file_services.h"
#include "format/ascii.h"
#include "frame/console.h"
#include "frame/errors.h"
#include "frame/output.h"
#include "host/host.h"
#include "host/stream.h"


namespace {

// Every list change takes a new version number, so an index can tell whether
// it still describes the list.
unsigned next_version = 0;


bool is_dir_end(char c) { return is_path_separator(c) || c == ':'; }

// The form in which a directory character of a pattern and of an entry are
// compared. Directories compare like file names, without regard to the case
// of ASCII letters: a case-sensitive host keeps the stored case of every
// directory, and the user types it in any case. '/' separates directories
// as '\' does.
char dir_form(char c) { return c == '/' ? '\\' : ascii_upper(c); }

// The first length characters of a and b in their directory form.
bool same_directory(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i) {
        if (dir_form(a[i]) != dir_form(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

void dir_form_copy(std::string& to, const char* begin, const char* end) {
    to.assign(begin, end);
    for (char& c : to) c = dir_form(c);
}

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
        if (!same_directory(entry, pattern, pd)) return false;
        const char* part = entry + pd;
        std::string below(part, component_end(part));
        return wildcard_match(below.c_str(), pattern + pd) != 0;
    }
    if (mode == 0 && pd == 0) return wildcard_match(entry + ed, pattern) != 0;
    return pd == name_offset && same_directory(entry, pattern, ed) &&
           wildcard_match(entry + ed, pattern + pd) != 0;
}

constexpr int no_position = INT_MAX;

// File parts longer than this stay out of the trie and are tried one by one,
// which bounds the trie at a few dozen bytes per name.
constexpr size_t trie_depth_limit = 64;

// A trie of file parts, several groups' roots in one pool. An edge carries a
// pattern byte: '*', '?' and '.' keep their meaning, any other byte is
// stored upper-cased (wildcard_match compares ASCII letters upper-cased).
// The edges of node i are [first_edge of i, first_edge of i + 1), so a last
// node without edges closes the pool.
struct PatternTrie {
    struct Node {
        int first_edge = 0;
        int ends_here = no_position;    // first position of a name ending here
        int first_below = no_position;  // first position of any name through here
    };
    std::vector<Node> nodes;
    std::vector<unsigned char> labels;
    std::vector<int> targets;
    // While names are added: the children of every node as a list, the
    // node's first child and each child's next sibling (-1 ends a list),
    // with the label of the edge into each node.
    struct Link {
        int first_child = -1;
        int next_sibling = -1;
        unsigned char label = 0;
    };
    std::vector<Link> building;
};

// Names whose directory part makes the same demand of every entry.
struct PatternGroup {
    int root = -1;                 // trie root, -1 while no file part is in the trie
    int universal = no_position;   // first name whose file part is exactly "*.*"
    std::vector<int> long_in_order;  // names beyond the trie depth, list order
};

// The index over one list for one matching mode.
struct SelectionIndex {
    const NameList* list = nullptr;
    unsigned version = 0;
    int mode = -1;
    PatternTrie trie;
    // Mode 0: names without a directory, for entries in any directory.
    PatternGroup any_dir;
    // The other names by the directory form of their directory part.
    std::unordered_map<std::string, PatternGroup> by_dir;
    // Positions of the names in by_dir in list order, for entries whose
    // stored name offset disagrees with their own directory part.
    std::vector<int> by_dir_in_order;
    std::string key;   // scratch: the directory key of an entry
    std::string part;  // scratch: one path component of an entry
};

SelectionIndex index_cache;

int new_trie_node(PatternTrie& t, int position) {
    t.nodes.emplace_back();
    t.nodes.back().first_below = position;
    t.building.emplace_back();
    return static_cast<int>(t.nodes.size()) - 1;
}

// A file part as wildcard_match reads it: after a '*' the pattern goes on at
// the next '.', so the characters in between never take part and are left
// out; ASCII letters are upper-cased.
std::string trie_form(const char* file) {
    std::string form;
    for (const char* p = file; *p;) {
        form += ascii_upper(*p);
        if (*p == '*') {
            while (*p && *p != '.') ++p;
        } else {
            ++p;
        }
    }
    return form;
}

// Adds the name at position to a group; names arrive in list order, so the
// first name through a node is the one that made it.
void add_to_group(PatternTrie& t, PatternGroup& g, const char* file, int position) {
    if (std::strcmp(file, "*.*") == 0) {
        if (g.universal == no_position) g.universal = position;
        return;
    }
    std::string form = trie_form(file);
    if (form.size() > trie_depth_limit) {
        g.long_in_order.push_back(position);
        return;
    }
    if (g.root < 0) g.root = new_trie_node(t, position);
    int node = g.root;
    for (char c : form) {
        unsigned char label = static_cast<unsigned char>(c);
        int next = t.building[static_cast<size_t>(node)].first_child;
        while (next >= 0 && t.building[static_cast<size_t>(next)].label != label)
            next = t.building[static_cast<size_t>(next)].next_sibling;
        if (next < 0) {
            next = new_trie_node(t, position);
            PatternTrie::Link& child = t.building[static_cast<size_t>(next)];
            child.label = label;
            child.next_sibling = t.building[static_cast<size_t>(node)].first_child;
            t.building[static_cast<size_t>(node)].first_child = next;
        }
        node = next;
    }
    int& ends = t.nodes[static_cast<size_t>(node)].ends_here;
    if (ends == no_position) ends = position;
}

// Lays the edges out node by node and drops the building lists.
void freeze_trie(PatternTrie& t) {
    t.labels.clear();
    t.targets.clear();
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        t.nodes[i].first_edge = static_cast<int>(t.labels.size());
        for (int child = t.building[i].first_child; child >= 0;
             child = t.building[static_cast<size_t>(child)].next_sibling) {
            t.labels.push_back(t.building[static_cast<size_t>(child)].label);
            t.targets.push_back(child);
        }
    }
    t.nodes.emplace_back();
    t.nodes.back().first_edge = static_cast<int>(t.labels.size());
    t.building.clear();
    t.building.shrink_to_fit();
}

void build_index(const NameList& list, int mode) {
    SelectionIndex& x = index_cache;
    x.list = &list;
    x.version = list.version;
    x.mode = mode;
    x.trie = PatternTrie{};
    x.any_dir = PatternGroup{};
    x.by_dir.clear();
    x.by_dir_in_order.clear();
    for (int i = 0; i < list.count; ++i) {
        const char* p = list.names[i];
        int pd = path_prefix_length(p);
        if (mode == 0 && pd == 0) {
            add_to_group(x.trie, x.any_dir, p, i);
            continue;
        }
        dir_form_copy(x.key, p, p + pd);
        add_to_group(x.trie, x.by_dir[x.key], p + pd, i);
        x.by_dir_in_order.push_back(i);
    }
    freeze_trie(x.trie);
}

// wildcard_match of the name against every file part below node at once,
// lowering best to the first position that matches. Each edge takes the
// step wildcard_match takes for that pattern byte.
void walk_trie(const PatternTrie& t, int node, const char* n, int& best) {
    const PatternTrie::Node& here = t.nodes[static_cast<size_t>(node)];
    if (here.first_below >= best) return;
    if (*n == 0 && here.ends_here < best) best = here.ends_here;
    int end = t.nodes[static_cast<size_t>(node) + 1].first_edge;
    for (int e = here.first_edge; e < end; ++e) {
        int next = t.targets[static_cast<size_t>(e)];
        switch (char label = static_cast<char>(t.labels[static_cast<size_t>(e)])) {
        case '*': {
            const char* m = n;
            while (*m && *m != '.') ++m;
            walk_trie(t, next, m, best);
            break;
        }
        case '?':
            walk_trie(t, next, (*n && *n != '.') ? n + 1 : n, best);
            break;
        case '.':
            // At the name's end a '.' matches nothing; otherwise only a '.'.
            if (*n == 0) walk_trie(t, next, n, best);
            else if (*n == '.') walk_trie(t, next, n + 1, best);
            break;
        default:
            if (*n && label == ascii_upper(*n)) walk_trie(t, next, n + 1, best);
            break;
        }
    }
}

// The first name of a group whose file part matches the name, when it comes
// before best.
void search_group(const PatternGroup& g, const char* name, int& best) {
    if (g.universal < best) best = g.universal;
    if (g.root >= 0) walk_trie(index_cache.trie, g.root, name, best);
    const NameList& list = *index_cache.list;
    for (int i : g.long_in_order) {
        if (i >= best) break;
        const char* p = list.names[i];
        if (wildcard_match(name, p + path_prefix_length(p))) {
            best = i;
            break;
        }
    }
}

// The group of the names whose directory part is the first length characters
// of the entry.
const PatternGroup* group_of(const char* entry, int length) {
    SelectionIndex& x = index_cache;
    dir_form_copy(x.key, entry, entry + length);
    auto it = x.by_dir.find(x.key);
    return it == x.by_dir.end() ? nullptr : &it->second;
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

void build_name_list() {
    const size_t line_size = 512;
    ScopedMemory<char> buffer(static_cast<char*>(alloc_near(line_size)));
    char* line = buffer.get();
    for (size_t i = 0; i < command_line.arg_table.size(); ++i) {
        const std::string& arg = command_line.arg_table[i];
        if (arg[0] == '!') {
            if (arg.size() == 1) fatal_error(msg_missing_filename, shown_name(arg).c_str());
            Stream* list_file = open_or_fail(arg.substr(1), "r");
            command_line.arg_stored[i] = 1;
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
        } else if (name_list_add(name_list, arg.c_str(), &command_line.arg_stored[i]) != 0) {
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
    int best = no_position;

    if (mode == 2) {
        // A name's directory must be a leading part of the entry's path that
        // ends at a separator (or is empty); below it the next component
        // is matched.
        for (int at = 0;; ++at) {
            if (at == 0 || is_dir_end(entry[at - 1])) {
                if (const PatternGroup* g = group_of(entry, at)) {
                    x.part.assign(entry + at, component_end(entry + at));
                    search_group(*g, x.part.c_str(), best);
                }
            }
            if (entry[at] == 0) break;
        }
    } else {
        if (mode == 0) search_group(x.any_dir, entry + ed, best);
        if (ed == name_offset) {
            if (const PatternGroup* g = group_of(entry, ed)) search_group(*g, entry + ed, best);
        } else {
            // A stored name offset that differs from the entry's directory
            // part: names with a directory are tried one by one.
            for (int i : x.by_dir_in_order) {
                if (i >= best) break;
                if (name_selects(list.names[i], entry, mode, name_offset)) {
                    best = i;
                    break;
                }
            }
        }
    }
    return best == no_position ? 0 : best + 1;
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
            if (ascii_upper(*p) != ascii_upper(*n)) return 0;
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
    for (size_t i = 0; i < command_line.arg_table.size(); ++i) {
        if (command_line.arg_stored[i] != 0 || command_line.arg_table[i] == "...") continue;
        msg_printf("Can't find %s\n", shown_name(command_line.arg_table[i]).c_str());
        record_exit_code(ErrorCode::warning);
        count_error();
    }
}
