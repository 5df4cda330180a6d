// Selection cost of a long name list against 100000 entries, in the two
// everyday matching modes. One iteration is the whole archive.
//
// select_all: 16000 names without wildcards (some with a directory, some
// without, plus a few wildcard names at the end of the list).
// select_wildcards: 16000 wildcard patterns of many shapes, read from a list
// file as the user gives them with "!list".
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cmdline/selection.h"
#include "cmdline/switches.h"
#include "common/records.h"

namespace {

constexpr int name_count = 16000;
constexpr int entry_count = 100000;

void fill_list(bool with_wildcards) {
    name_list_init(name_list, 16000);
    char name[64];
    int literal = with_wildcards ? name_count - 4 : name_count;
    for (int i = 0; i < literal; ++i) {
        // Every fourth name is a bare file name, the others name a directory.
        if (i % 4 == 0) std::snprintf(name, sizeof name, "file%05d.txt", i * 6);
        else std::snprintf(name, sizeof name, "dir%03d\\file%05d.txt", (i * 6) % 200, i * 6);
        name_list_add(name_list, name, nullptr);
    }
    if (with_wildcards)
        for (const char* w : {"*.BAK", "OLD\\*.*", "TMP?.DAT", "*.$$$"}) name_list_add(name_list, w, nullptr);
}

// One wildcard pattern of each of the shapes users write, in turn: groups of
// ten files by '?', literal prefixes before '*', extensions, directories with
// extensions, '?' inside the name and the extension, patterns with text after
// '*', lower-case directories with '/'. About half name files that exist.
std::string wildcard_pattern(int i) {
    char text[64];
    int n = (i * 7919) % 20000;  // FILE numbers of four digits; half beyond the entries
    int dir = (i * 31) % 250;    // directories DIR000 to DIR199 exist
    switch (i % 8) {
    case 0: std::snprintf(text, sizeof text, "DIR%03d\\FILE%04d?.TXT", dir, n); break;
    case 1: std::snprintf(text, sizeof text, "FILE%04d*.*", n); break;
    case 2: std::snprintf(text, sizeof text, "*.X%02d", i % 100); break;
    case 3: std::snprintf(text, sizeof text, "dir%03d/*.b%02d", dir, i % 100); break;
    case 4: std::snprintf(text, sizeof text, "F?LE%05d.T?T", n * 5); break;
    case 5: std::snprintf(text, sizeof text, "DIR%03d\\F*.DOC", dir); break;
    case 6: std::snprintf(text, sizeof text, "TMP*%d.$$$", n); break;
    default: std::snprintf(text, sizeof text, "?????%04d.*", n); break;
    }
    return text;
}

// The patterns go through a list file and build_name_list, as "!list" does.
void fill_list_from_file() {
    namespace fs = std::filesystem;
    std::string file_name = "dozadav_bench_";
    file_name += std::to_string(getpid());
    file_name += ".lst";
    fs::path list_path = fs::temp_directory_path() / file_name;
    {
        std::FILE* f = std::fopen(list_path.c_str(), "w");
        for (int i = 0; i < name_count; ++i) std::fprintf(f, "%s\n", wildcard_pattern(i).c_str());
        std::fclose(f);
    }
    name_list_init(name_list, 16000);
    std::string list_arg = "!";
    list_arg += list_path.string();
    command_line.arg_table = {list_arg};
    command_line.arg_stored = {0};
    build_name_list();
    fs::remove(list_path);
}

std::vector<std::string> entry_names() {
    std::vector<std::string> names;
    names.reserve(entry_count);
    char name[64];
    for (int i = 0; i < entry_count; ++i) {
        std::snprintf(name, sizeof name, "DIR%03d\\FILE%05d.TXT", i % 200, i);
        names.push_back(name);
    }
    return names;
}

void select_entries(benchmark::State& state) {
    std::vector<std::string> entries = entry_names();
    long selected = 0;
    for (auto _ : state) {
        selected = 0;
        for (const std::string& e : entries) {
            std::snprintf(header.name, sizeof header.name, "%s", e.c_str());
            header.name_offset = static_cast<uint16_t>(path_prefix_length(header.name));
            if (select_entry()) ++selected;
        }
        benchmark::DoNotOptimize(selected);
    }
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["entries"] = entry_count;
    state.counters["names"] = name_list_count(name_list);
}

void select_all(benchmark::State& state) {
    settings = Settings{};
    settings.path_match = static_cast<int>(state.range(0));
    fill_list(state.range(1) != 0);
    select_entries(state);
}

void select_wildcards(benchmark::State& state) {
    settings = Settings{};
    settings.path_match = static_cast<int>(state.range(0));
    fill_list_from_file();
    select_entries(state);
}

}  // namespace

BENCHMARK(select_all)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"path_match", "wildcards"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(select_wildcards)->Arg(0)->Arg(1)->Arg(2)->ArgName("path_match")->Unit(benchmark::kMillisecond);
