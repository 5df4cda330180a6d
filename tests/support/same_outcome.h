// Runs of the real module that must come out the same whatever a debug
// setting of the environment says: the same output, exit and files.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/harness.h"

// Every file and directory below root: permission bits, modification time
// and content (a link: its text).
std::map<std::string, std::string> tree_of(const std::string& root);

// For its lifetime the children of the test see variable set to value
// (nullptr: unset).
struct EnvSetting {
    EnvSetting(const char* variable, const char* value);
    ~EnvSetting();
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;
    std::string name;
};

struct Outcome {
    RunResult r;
    std::map<std::string, std::string> tree;
};

// Runs the same thing once for each value of variable (nullptr: unset),
// from the same start (the output directory removed, then prepare), and
// expects one outcome: standard output and error, exit code, signal and the
// tree below output. Returns the outcome of the first value.
Outcome same_for_each_value(const char* variable, const std::vector<const char*>& values,
                            const std::function<void()>& prepare, const std::function<RunResult()>& run,
                            const std::string& output);
