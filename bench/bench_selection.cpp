// Selection cost of a long name list: 16000 names without wildcards (some
// with a directory, some without, plus a few wildcard names at the end of the
// list) against 100000 entries, in the two everyday matching modes. One
// iteration is the whole archive; well under a second is the goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmdline/selection.h"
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

void select_all(benchmark::State& state) {
    settings = Settings{};
    settings.path_match = static_cast<int>(state.range(0));
    fill_list(state.range(1) != 0);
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
}

}  // namespace

BENCHMARK(select_all)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"path_match", "wildcards"})
    ->Unit(benchmark::kMillisecond);
