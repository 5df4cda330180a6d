/*
 * Turns the inputs into a flat list of entries. collect_entries checks each input, derives its
 * stored name and passes both to Walk::visit, which filters, examines the file and descends into
 * directories, while Walk::add builds the entries. One Walk serves all inputs, so its claimed
 * names also catch clashes between two inputs. Host paths and stored names are carried side by
 * side: the first open files and appear in messages, the second are matched against patterns and
 * stored.
 */
#include "pack/input_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "format/format.h"
#include "format/posix_record.h"
#include "pack/os.h"
#include "pack/stored_names.h"

namespace {

// The stored form of a relative host path: '\' separators, no leading
// "./", "../" or '/'.
std::string stored_name(const std::filesystem::path& relative) {
    std::string out;
    for (const std::filesystem::path& part : relative) {
        std::string s = part.string();
        // The input "/srv/a/" becomes "srv\a". The input "." becomes an empty name, which visit
        // takes as a directory without an entry of its own whose children stand at the top level.
        if (s.empty() || s == "." || s == ".." || s == "/") continue;
        if (!out.empty()) out += '\\';
        out += s;
    }
    return out;
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& stored) {
    // Without a '\' find_last_of gives npos, and adding 1 wraps to 0, so the whole name is taken.
    // Both forms are tried: "*.txt" finds "docs\a.txt" by its bare name, "docs\*" by its path. As
    // '*' also runs across '\', the latter takes in "docs\sub\b.txt" too.
    std::string bare = stored.substr(stored.find_last_of('\\') + 1);
    for (const std::string& p : patterns)
        if (pattern_match(p.c_str(), bare.c_str()) || pattern_match(p.c_str(), stored.c_str())) return true;
    return false;
}

const char* special_kind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (pack_os::is_socket(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

struct Walk {
    Walk(const TreeOptions& o, const std::function<void(const std::string&)>& w) : options(o), warn(w) {}
    // Both are references: the options and the callback must outlive the Walk.
    const TreeOptions& options;
    const std::function<void(const std::string&)>& warn;
    int skipped = 0;
    std::vector<PackEntry> out;
    // The directories from the input down to the current one, to tell a
    // followed link that leads back up from a tree.
    std::vector<std::pair<dev_t, ino_t>> ancestors;
    // The upper-cased names stored so far: the file each came from and
    // whether it is a directory.
    std::map<std::string, std::pair<std::string, bool>> upper_names;

    void skip(const std::string& message) {
        warn(message);
        ++skipped;
    }

    // With upper-cased names, two files may come to one name, and the second
    // would overwrite the first at extraction: it is left out (warned). A
    // directory met again under another case is merged into the first one
    // (*merged: no entry of its own). true when the name may be stored.
    bool claims_name(const std::string& source, const std::string& stored, bool is_directory, bool* merged) {
        if (!options.dos_names || stored.empty()) return true;
        // Names are compared as given, so callers upper-case them first. try_emplace leaves an
        // existing claim alone, so the first source keeps the name: in one directory "A.TXT" sorts
        // before "a.txt", and the latter is left out. A file and a directory of one name clash
        // too.
        auto [it, fresh] = upper_names.try_emplace(stored, source, is_directory);
        if (fresh) return true;
        if (it->second.second && is_directory) {
            *merged = true;
            return true;
        }
        skip("skipping " + in_quotes(source) + ": upper-cased, its name is that of " + in_quotes(it->second.first));
        return false;
    }

    // Adds the entry for what st describes (for a link, with its target);
    // false (warned) when the link cannot be read.
    bool add(const std::string& source, const std::string& stored, const struct stat& st) {
        PackEntry e;
        e.source = source;
        e.name = stored;
        e.is_directory = S_ISDIR(st.st_mode);
        e.is_link = pack_os::is_link(st.st_mode);
        e.mode = static_cast<uint32_t>(st.st_mode);
        e.mtime_seconds = pack_os::mtime_seconds_of(st);
        e.mtime_nanoseconds = pack_os::mtime_nanoseconds_of(st);
        e.size = static_cast<uint64_t>(st.st_size);
        // Replaces the size from the status with the number of bytes really read from the link.
        if (e.is_link && !read_link(source, e)) return false;
        HeaderFields& f = e.fields;
        f.host_os = host_msdos;  // the module restores dates and attributes
        f.file_type = e.is_directory ? type_directory
                                     : (!e.is_link && matches_any(options.text_patterns, stored) ? type_text : type_binary);
        f.name = stored;
        size_t slash = stored.find_last_of('\\');
        // Index of the last component: for "DIR\A.TXT" the separator is at 3 and the offset is 4;
        // without a separator it is 0.
        f.name_offset = static_cast<uint16_t>(slash == std::string::npos ? 0 : slash + 1);
        uint16_t attributes = e.is_directory ? attribute_directory : attribute_archive;
        // Read-only means that nobody may write: mode 0444 sets the attribute, 0464 does not.
        if (!e.is_link && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= attribute_read_only;
        f.file_mode = attributes;
        // Must follow the mode and link target set above, because the extension record is built
        // from them.
        set_entry_time(e, e.mtime_seconds, e.mtime_nanoseconds);
        out.push_back(std::move(e));
        return true;
    }

    static bool is_one_of(const std::vector<std::pair<dev_t, ino_t>>& files, const struct stat& st) {
        // Where the status does not identify files, device and inode prove nothing, so no file
        // counts as a match.
        if (!pack_os::status_identifies_files) return false;
        for (const auto& [dev, ino] : files)
            if (st.st_dev == dev && st.st_ino == ino) return true;
        return false;
    }

    // Reads the link at source into entry's target; false (warned) when it
    // cannot be read.
    bool read_link(const std::string& source, PackEntry& entry) {
        std::string target(4096, '\0');
        ssize_t n = pack_os::read_link(source, target.data(), target.size());
        if (n < 0) {
            skip("cannot read link " + in_quotes(source) + ": " + std::strerror(errno));
            return false;
        }
        // A result that fills the buffer may have been cut short, so it is refused; 4095 bytes is
        // the longest target accepted.
        if (static_cast<size_t>(n) >= target.size()) {
            skip("skipping " + in_quotes(source) + ": its link target is longer than 4095 bytes");
            return false;
        }
        target.resize(static_cast<size_t>(n));
        entry.link_target = target;
        entry.size = target.size();
        return true;
    }

    void visit(const std::string& source, const std::string& stored) {
        // Excluded names leave before the file is examined, so they cause no warning and are not
        // counted as skipped.
        if (!stored.empty() && matches_any(options.exclude_patterns, stored)) return;
        struct stat st;
        if ((options.follow_links ? ::stat(source.c_str(), &st) : pack_os::link_status(source, &st)) != 0) {
            // Saved now, because the link_status call below may overwrite errno.
            int reason = errno;
            struct stat link;
            if (options.follow_links && pack_os::link_status(source, &link) == 0 && pack_os::is_link(link.st_mode))
                skip("skipping " + in_quotes(source) +
                     (reason == ELOOP ? ": symbolic link loop" : ": dangling symbolic link"));
            else
                skip("cannot open " + in_quotes(source) + ": " + std::strerror(reason));
            return;
        }
        // Comes before the link announcement, so that a temporary is passed over without a word.
        if (is_one_of(options.own_temporaries, st)) return;
        if (options.announce_followed_links) {
            struct stat link;
            if (pack_os::link_status(source, &link) == 0 && pack_os::is_link(link.st_mode))
                warn(in_quotes(source) + " is a symbolic link: what it points to is stored in its place");
        }
        if (is_one_of(options.own_outputs, st)) {
            // Uses warn, not skip: leaving out the run's own output does not add to the skipped
            // count.
            warn("skipping " + in_quotes(source) + ": it is the archive being written");
            return;
        }
        bool merged = false;
        // Only reached with a link when links are not followed, since stat reports what a link
        // points to.
        if (pack_os::is_link(st.st_mode)) {
            if (!stored.empty() && claims_name(source, stored, false, &merged)) add(source, stored, st);
            return;
        }
        if (S_ISREG(st.st_mode)) {
            if (static_cast<uint64_t>(st.st_size) > max_entry_size) {
                skip("skipping " + in_quotes(source) + ": larger than 4 GiB, the most one entry can hold");
                return;
            }
            if (!stored.empty() && claims_name(source, stored, false, &merged)) add(source, stored, st);
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            skip("skipping " + in_quotes(source) + ": " + special_kind(st.st_mode));
            return;
        }
        std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        // Only directories on the current path count. With a/b/up pointing to a, visiting up finds
        // a among the ancestors and stops; a directory reached through two separate branches is
        // walked both times.
        if (pack_os::status_identifies_files && std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
            skip("skipping " + in_quotes(source) + ": symbolic link loop");
            return;
        }
        if (!claims_name(source, stored, true, &merged)) return;
        // The directory's entry goes in before those of its contents, and before opendir, so an
        // unreadable directory still gets one.
        if (!stored.empty() && !merged) add(source, stored, st);
        DIR* dir = ::opendir(source.c_str());
        if (!dir) {
            skip("cannot open directory " + in_quotes(source) + ": " + std::strerror(errno));
            return;
        }
        // All names are gathered and the directory closed before descending, so deep trees do not
        // hold one open descriptor per level. Sorting makes the order independent of the host's.
        std::vector<std::string> children;
        // readdir returns null both at the end and on an error; only errno tells which. Names read
        // before an error are still visited.
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) children.push_back(d->d_name);
        }
        if (errno != 0) skip("cannot read directory " + in_quotes(source) + ": " + std::strerror(errno));
        ::closedir(dir);
        std::sort(children.begin(), children.end());
        ancestors.push_back(id);
        std::string prefix = source.empty() || source.back() == '/' ? source : source + "/";
        for (const std::string& child : children) {
            const std::string leaf = options.dos_names ? upper_case_name(child) : child;
            std::string child_stored = stored.empty() ? leaf : stored + '\\' + leaf;
            if (matches_any(options.exclude_patterns, child_stored)) continue;
            // Checked after the exclusion, so an excluded name gives no complaint. The host's
            // spelling is checked, not the upper-cased one; the second argument says whether the
            // name comes first in the stored path.
            if (std::string why = unreturnable_name(child, stored.empty(), options.windows_names); !why.empty()) {
                skip("skipping " + in_quotes(prefix + child) + ": " + why);
                continue;
            }
            visit(prefix + child, child_stored);
        }
        // Every early return lies before the push, so the two stay paired.
        ancestors.pop_back();
    }
};

}  // namespace

void set_entry_time(PackEntry& entry, int64_t seconds, uint32_t nanoseconds) {
    entry.mtime_seconds = seconds;
    entry.mtime_nanoseconds = nanoseconds;
    entry.fields.date_time = dos_date_time_from_unix(seconds);
    std::vector<Bytes>& extended = entry.fields.extended_headers;
    // Drops the record of an earlier call, so dating an entry again leaves one record, not two.
    // Other extended headers are kept.
    std::erase_if(extended, [](const Bytes& h) { return is_posix_record(h.data(), h.size()); });
    PosixRecord r;
    r.mode = entry.mode & (posix_type_mask | posix_permission_mask);
    r.mtime_seconds = seconds;
    r.mtime_nanoseconds = nanoseconds;
    r.link_target = entry.is_link ? entry.link_target : "";
    // The names are the host's own bytes, UTF-8 on a POSIX host.
    r.names_utf8 = host_names_are_utf8();
    extended.push_back(build_posix_record(r));
}

PackEntry link_entry(const std::string& source, const std::string& name) {
    TreeOptions plain;
    std::function<void(const std::string&)> quiet = [](const std::string&) {};
    Walk walk(plain, quiet);
    struct stat st;
    // add is called directly, not through visit: no pattern or name clash applies, and a failure
    // to read the link stays silent.
    if (pack_os::link_status(source, &st) != 0 || !pack_os::is_link(st.st_mode) || !walk.add(source, name, st)) return {};
    return std::move(walk.out.back());
}

bool pattern_match(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            if (!p[1]) return true;
            // Tries the rest of the pattern at each remaining position: for "a*c" and "abc", "c"
            // fails against "bc" and then matches "c". The rest is never empty here, nor begins
            // with '*', so the end of the name need not be tried.
            for (; *n; ++n)
                if (pattern_match(p + 1, n)) return true;
            return false;
        }
        if (!*n) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
            return false;
    }
    // The name must end with the pattern: "a" does not match "ab".
    return !*n;
}

std::vector<PackEntry> collect_entries(const std::vector<std::string>& inputs, const TreeOptions& options,
                                       const std::function<void(const std::string&)>& warn, int* skipped,
                                       std::string* error) {
    Walk walk(options, warn);
    for (const std::string& input : inputs) {
        std::string source = options.base_dir.empty() ? input : options.base_dir + "/" + input;
        struct stat st;
        // Looks at the link itself, so a dangling link is not a missing input. Other failures are
        // left to visit, which warns and goes on with the next input.
        if (pack_os::link_status(source, &st) != 0 && errno == ENOENT) {
            *error = "cannot find " + in_quotes(source) + ": " + std::strerror(ENOENT);
            return {};
        }
        const std::filesystem::path given = std::filesystem::path(input).lexically_normal();
        std::string why;
        bool first = true;
        for (const std::filesystem::path& part : given) {
            std::string s = part.string();
            if (s.empty() || s == "." || s == ".." || s == "/") continue;
            // The input's own components are checked here, since visit checks only the names it
            // finds in directories. Parts that stored_name drops are passed over, so first marks
            // the first component really stored.
            if (why = unreturnable_name(s, first, options.windows_names); !why.empty()) break;
            first = false;
        }
        if (!why.empty()) {
            walk.skip("skipping " + in_quotes(source) + ": " + why);
            continue;
        }
        std::string stored = stored_name(given);
        // DOS names are upper case; the module selects by stored directories
        // byte for byte, so such an archive behaves the same whichever way
        // its entries are named.
        if (options.dos_names) stored = upper_case_name(stored);
        walk.visit(source, stored);
    }
    *skipped = walk.skipped;
    return std::move(walk.out);
}
