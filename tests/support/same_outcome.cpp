/*
 * Runs one action under several values of an environment variable and expects the same result each
 * time. For each value an EnvSetting sets the variable, the output directory is removed and
 * prepare rebuilds the start; then the result of run and a tree_of snapshot of the output are
 * kept. The comparison comes after the last run, with the first value's outcome as the reference.
 */
#include "support/same_outcome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::map<std::string, std::string> tree_of(const std::string& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        // lstat does not follow links, so a dangling link is still recorded, by its text.
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode & 07777) + " ";
        if (S_ISLNK(st.st_mode)) {
            what += "-> " + fs::read_symlink(e.path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            what += "dir";
        } else {
            // Equal content with another modification time, in whole seconds, counts as a
            // difference.
            what += std::to_string(st.st_mtime) + " ";
            std::FILE* f = std::fopen(e.path().c_str(), "rb");
            char buffer[65536];
            size_t n;
            while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) what.append(buffer, n);
            if (f) std::fclose(f);
        }
        tree[rel] = what;
    }
    return tree;
}

EnvSetting::EnvSetting(const char* variable, const char* value) : name(variable) {
    if (value) setenv(variable, value, 1);
    else unsetenv(variable);
}

EnvSetting::~EnvSetting() { unsetenv(name.c_str()); }

Outcome same_for_each_value(const char* variable, const std::vector<const char*>& values,
                            const std::function<void()>& prepare, const std::function<RunResult()>& run,
                            const std::string& output) {
    std::vector<Outcome> seen;
    for (const char* value : values) {
        // Lives to the end of the loop body, so prepare and run both see the value.
        EnvSetting setting(variable, value);
        fs::remove_all(output);
        prepare();
        Outcome o;
        o.r = run();
        o.tree = tree_of(output);
        seen.push_back(o);
    }
    for (size_t i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE(std::string(variable) + "=" + (values[i] ? values[i] : "(unset)"));
        EXPECT_EQ(seen[i].r.out, seen[0].r.out);
        EXPECT_EQ(seen[i].r.err, seen[0].r.err);
        EXPECT_EQ(seen[i].r.exit_code, seen[0].r.exit_code);
        EXPECT_EQ(seen[i].r.signal, seen[0].r.signal);
        EXPECT_TRUE(seen[i].tree == seen[0].tree) << "the output trees differ";
    }
    // values needs at least one element, since seen[0] is read here.
    return seen[0];
}
