#include "pack/packer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "format/crc32.h"
#include "format/posix_record.h"
#include "pack/encoder.h"
#include "pack/multivolume.h"

namespace fs = std::filesystem;

namespace {

// DOS wildcard match of a bare file name ('*' any run, '?' any one
// character), without regard to the case of ASCII letters.
bool pattern_match(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            if (!p[1]) return true;
            for (; *n; ++n)
                if (pattern_match(p + 1, n)) return true;
            return false;
        }
        if (!*n) return false;
        if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*n)))
            return false;
    }
    return !*n;
}

bool is_text_file(const PackOptions& options, const std::string& stored) {
    std::string bare = stored.substr(stored.find_last_of('\\') + 1);
    for (const std::string& p : options.text_patterns)
        if (pattern_match(p.c_str(), bare.c_str()) || pattern_match(p.c_str(), stored.c_str())) return true;
    return false;
}

// The stored form of a relative host path: '\' separators, no leading
// "./", "../" or '/'.
std::string stored_name(const fs::path& relative) {
    std::string out;
    for (const fs::path& part : relative) {
        std::string s = part.string();
        if (s.empty() || s == "." || s == ".." || s == "/") continue;
        if (!out.empty()) out += '\\';
        out += s;
    }
    return out;
}

// The POSIX extension record of what st describes: mode, UTC time to the
// nanosecond, and for a link its target.
Bytes posix_record_of(const struct stat& st, const std::string& link_target) {
    PosixRecord r;
    r.mode = static_cast<uint32_t>(st.st_mode) & (posix_type_mask | posix_permission_mask);
#ifdef _WIN32
    r.mtime_seconds = static_cast<int64_t>(st.st_mtime);  // whole seconds there
    r.mtime_nanoseconds = 0;
#else
    r.mtime_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    r.mtime_nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
#endif
    r.link_target = link_target;
    return build_posix_record(r);
}

HeaderFields fields_for(const fs::path& source, const std::string& name, bool directory) {
    HeaderFields f;
    f.host_os = 0;  // MS-DOS: the module restores dates and attributes
    f.file_type = directory ? 3 : 0;
    f.name = name;
    size_t slash = name.find_last_of('\\');
    f.name_offset = static_cast<uint16_t>(slash == std::string::npos ? 0 : slash + 1);
    struct stat st;
    if (::stat(source.string().c_str(), &st) == 0) {
        f.date_time = dos_date_time_from_unix(st.st_mtime);
        uint16_t mode = directory ? 0x10 : 0x20;
        if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) mode |= 0x01;
        f.file_mode = mode;
        f.extended_headers.push_back(posix_record_of(st, ""));
    }
    return f;
}

void collect(const fs::path& source, const fs::path& relative, const PackOptions& options,
             std::vector<PackEntry>& out) {
    std::error_code ec;
    bool directory = fs::is_directory(source, ec);
    std::string name = stored_name(relative);
    // DOS names are upper case, and a DOS reader of the archive upper-cases
    // the paths it writes; -u stores them so from the start.
    if (options.dos_names)
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!name.empty()) {
        PackEntry e;
        e.source = source.string();
        e.name = name;
        e.is_directory = directory;
        e.fields = fields_for(source, name, directory);
        if (!directory && is_text_file(options, name)) e.fields.file_type = 1;
        out.push_back(std::move(e));
    }
    if (!directory) return;
    std::vector<fs::path> children;
    for (const auto& d : fs::directory_iterator(source, ec)) children.push_back(d.path());
    std::sort(children.begin(), children.end());
    for (const fs::path& c : children) collect(c, relative / c.filename(), options, out);
}

uint8_t next_garble_modifier() {
    static std::mt19937 rng(std::random_device{}());
    return static_cast<uint8_t>(rng());
}

}  // namespace

Bytes as_text(const Bytes& data) {
    Bytes out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == 0x1A) break;
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
        out.push_back(data[i]);
    }
    return out;
}

bool read_input_file(const std::string& path, Bytes& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

HeaderFields archive_main_fields(const PackOptions& options) {
    HeaderFields f;
    f.file_type = 2;
    f.name = options.archive_name.empty() ? fs::path(options.output).filename().string() : options.archive_name;
    f.comment = options.comment;
    uint32_t now = dos_date_time_from_unix(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    f.date_time = now;
    f.compressed_size = now;  // the modification date in a main header
    return f;
}

std::vector<PackEntry> collect_entries(const PackOptions& options, std::string* error) {
    std::vector<PackEntry> out;
    for (const std::string& input : options.inputs) {
        fs::path source = options.base_dir.empty() ? fs::path(input) : fs::path(options.base_dir) / input;
        std::error_code ec;
        if (!fs::exists(source, ec)) {
            *error = "cannot find " + source.string();
            return {};
        }
        collect(source, fs::path(input).lexically_normal(), options, out);
    }
    return out;
}

Bytes encode_entry_data(const Bytes& data, HeaderFields& fields, const PackOptions& options) {
    fields.original_size = static_cast<uint32_t>(data.size());
    fields.file_crc = crc32_of(data.data(), data.size());
    Bytes stored;
    fields.method = 0;
    if (options.method > 0 && !data.empty()) {
        stored = encode_method(data.data(), data.size(), options.method);
        if (stored.size() < data.size()) {
            fields.method = static_cast<uint8_t>(options.method);
        } else {
            stored = data;  // compressing would make it grow
        }
    } else {
        stored = data;
    }
    if (!options.password.empty()) {
        fields.flags |= 0x01;
        fields.garble_modifier = next_garble_modifier();
        garble_data(stored.data(), stored.size(), fields.garble_modifier, options.password.c_str());
    }
    fields.compressed_size = static_cast<uint32_t>(stored.size());
    return stored;
}

namespace {

// Shows "obzpack: NN%" on a terminal while large inputs are packed.
struct Progress {
    bool on;
    uint64_t total = 0, done = 0;
    int shown = -1;
    void step(uint64_t bytes) {
        done += bytes;
        if (!on || total < (8u << 20)) return;
        int percent = static_cast<int>(done * 100 / total);
        if (percent != shown) {
            shown = percent;
            std::fprintf(stderr, "\robzpack: %3d%%", percent);
            std::fflush(stderr);
        }
    }
    void finish() {
        if (on && shown >= 0) std::fprintf(stderr, "\r              \r");
    }
};

}  // namespace

PackEntry link_entry(const std::string& source, const std::string& name) {
    PackEntry e;
    e.source = source;
    e.name = name;
    std::error_code ec;
    e.link_target = fs::read_symlink(source, ec).string();
    // The fields of what the link points to, but the date and the record of
    // the link itself.
    e.fields = fields_for(source, name, false);
    e.fields.extended_headers.clear();
    e.fields.file_mode = 0x20;
    struct stat st;
#ifdef _WIN32
    const int found = ::stat(source.c_str(), &st);  // no lstat: the date of what the link names
#else
    const int found = ::lstat(source.c_str(), &st);
#endif
    if (found == 0) {
        e.fields.date_time = dos_date_time_from_unix(st.st_mtime);
        e.fields.extended_headers.push_back(posix_record_of(st, e.link_target));
    }
    return e;
}

std::string pack_archive(const PackOptions& options) {
    std::string error;
    std::vector<PackEntry> entries = collect_entries(options, &error);
    if (!error.empty()) return error;
    return write_archive(options, entries);
}

std::string write_archive(const PackOptions& options, const std::vector<PackEntry>& entries) {
    if (options.volume_size > 0) return pack_volumes(options, entries);

    Bytes out;
    if (!options.no_stub) {
        if (!read_input_file(options.stub, out)) return "cannot read the module " + options.stub;
    }
    HeaderFields main_fields = archive_main_fields(options);
    Bytes h = encode_header(main_fields);
    out.insert(out.end(), h.begin(), h.end());

    Progress progress{options.progress && isatty(2)};
    for (const PackEntry& e : entries) {
        std::error_code ec;
        if (!e.is_directory && e.link_target.empty()) progress.total += fs::file_size(e.source, ec);
    }
    for (const PackEntry& e : entries) {
        HeaderFields f = e.fields;
        Bytes data;
        if (!e.link_target.empty()) {
            data.assign(e.link_target.begin(), e.link_target.end());
        } else if (!e.is_directory) {
            if (!read_input_file(e.source, data)) return "cannot read " + e.source;
            if (data.size() > 0x7FFFFFFFu) return e.source + " is too large for one entry";
            progress.step(data.size());
            if (f.file_type == 1) data = as_text(data);
        }
        Bytes stored = e.is_directory ? Bytes{} : encode_entry_data(data, f, options);
        Bytes eh = encode_header(f);
        out.insert(out.end(), eh.begin(), eh.end());
        out.insert(out.end(), stored.begin(), stored.end());
    }
    progress.finish();
    Bytes end = end_marker();
    out.insert(out.end(), end.begin(), end.end());

    std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
    if (!file) return "cannot create " + options.output;
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) return "cannot write " + options.output;
    if (!options.no_stub) ::chmod(options.output.c_str(), 0755);
    return "";
}
