// The fault seam: a build with DOZADAV_FAULT_SEAM lets a test make chosen
// file operations fail with a chosen error number, so that the device-error
// dialogue and the callers' failure paths can be driven without broken
// hardware. Every other build answers 0 and reads nothing.
//
// The plan is the environment variable DOZADAV_FAULTS: rules separated by
// commas, each OP:ERROR:COUNT[:SKIP]. OP is open, read, write or mkdir; ERROR
// an error name of the host (fault_names.cpp in the host's folder: EIO,
// ENOMEDIUM, ... on POSIX) or a number; the rule lets SKIP operations of that
// kind pass (default 0), then fails the next COUNT of them. Rules for the same operation apply one
// after the other. "write:EIO:2,open:ENOMEDIUM:1:1" fails the first two
// writes with EIO and the second open with ENOMEDIUM. The rule "removable"
// makes every drive count as one with removable media. The rule
// "console-close=TEXT" (Windows) has the console's close event delivered,
// as the system delivers it, once the console has been sent TEXT in one
// write.
#include "host/host.h"
#include "host/device_dialogue.h"

#ifdef DOZADAV_FAULT_SEAM

#include "host/fault_names.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FaultRule {
    HostOp op;
    int error_number;
    long count;
    long skip;
};

bool parse_op(const std::string& text, HostOp* op) {
    if (text == "open") *op = HostOp::open;
    else if (text == "read") *op = HostOp::read;
    else if (text == "write") *op = HostOp::write;
    else if (text == "mkdir" || text == "make_directory") *op = HostOp::make_directory;
    else return false;
    return true;
}

int parse_error(const std::string& text) {
    if (int named = fault_error_named(text)) return named;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == 0 && v > 0 ? static_cast<int>(v) : 0;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// A rule that cannot be read is left out.
std::vector<FaultRule> read_plan() {
    std::vector<FaultRule> rules;
    const char* plan = std::getenv("DOZADAV_FAULTS");
    if (!plan) return rules;
    for (const std::string& text : split(plan, ',')) {
        std::vector<std::string> f = split(text, ':');
        if (f.size() < 3 || f.size() > 4) continue;
        FaultRule r;
        if (!parse_op(f[0], &r.op)) continue;
        r.error_number = parse_error(f[1]);
        r.count = std::strtol(f[2].c_str(), nullptr, 10);
        r.skip = f.size() == 4 ? std::strtol(f[3].c_str(), nullptr, 10) : 0;
        if (r.error_number == 0 || r.count <= 0 || r.skip < 0) continue;
        rules.push_back(r);
    }
    return rules;
}

}  // namespace

bool host_injected_removable() {
    const char* plan = std::getenv("DOZADAV_FAULTS");
    if (!plan) return false;
    for (const std::string& text : split(plan, ','))
        if (text == "removable") return true;
    return false;
}

std::string host_injected_close_text() {
    const char* plan = std::getenv("DOZADAV_FAULTS");
    if (!plan) return "";
    const std::string word = "console-close=";
    for (const std::string& text : split(plan, ','))
        if (text.compare(0, word.size(), word) == 0) return text.substr(word.size());
    return "";
}

int host_injected_fault(HostOp op) {
    static std::vector<FaultRule> rules = read_plan();
    for (FaultRule& r : rules) {
        if (r.op != op || r.count == 0) continue;
        if (r.skip > 0) {
            --r.skip;
            return 0;
        }
        --r.count;
        return r.error_number;
    }
    return 0;
}

#else

int host_injected_fault(HostOp) { return 0; }
bool host_injected_removable() { return false; }
std::string host_injected_close_text() { return ""; }

#endif
