#include "tools/obzpack_inspect.h"

#include <cstdio>

#include "archive/header.h"
#include "common/records.h"
#include "format/crc32.h"
#include "module/run_module.h"
#include "host/host.h"
#include "host/stream.h"
#include "pack/restub.h"

void inspect_with_module(const std::string& file, const std::string& command,
                         const std::vector<std::string>& arguments) {
    std::vector<std::string> words{"obzpack", command};
    words.insert(words.end(), arguments.begin(), arguments.end());
    static std::vector<char*> argv;
    static std::vector<std::string> kept;
    kept = words;
    for (std::string& w : kept) argv.push_back(w.data());
    argv.push_back(nullptr);
    static std::string path;
    path = file;
    run_module_on_archive(path.c_str(), static_cast<int>(kept.size()), argv.data());
}

int64_t find_archive_start(const std::string& file) {
    reset_run_records();
    crc32_make_table();
    HostHandle h = host_open(file, access_read, create_none, share_deny_none);
    if (h < 0) return -1;
    Stream* s = stream_attach(h, true, false, false, false, 0);
    if (!s) return -1;
    stream_set_buffer(s, 65536);
    bool native = false;
    int64_t image_end = host_load_image_end(file, &native);
    if (image_end < 0) image_end = 0;
    volume.search_end = -1;
    volume.search_base = native ? image_end : 0;
    stream_seek(s, image_end, SEEK_SET);
    int64_t start = find_header(false, s);
    stream_close(s);
    return start;
}

std::string restub_file(const std::string& file, const std::string& stub, const std::string& output) {
    int64_t start = find_archive_start(file);
    if (start < 0) return "'" + file + "' holds no OBZ archive";
    return restub_file(file, start, stub, output);
}
