/*
 * Walks a directory tree, joins the files it finds in path order and cuts the result at 8 MiB; the
 * first call of corpus() gathers both samples, and later calls return the same static vectors.
 */
#include "corpus.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr size_t corpus_size = 8u << 20;

Bytes gather(const char* dir, bool text) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string ext = it->path().extension().string();
        // C++ standard headers such as vector have no extension, so an empty one passes too.
        if (text && ext != ".h" && ext != ".hpp" && ext != ".tcc" && ext != "") continue;
        files.push_back(it->path());
    }
    // Directory iteration has no specified order; sorting makes an unchanged tree give the same
    // bytes in each run.
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const fs::path& p : files) {
        if (out.size() >= corpus_size) break;
        std::ifstream in(p, std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A zero byte marks a file as not being text.
        if (text && std::count(b.begin(), b.end(), 0) > 0) continue;
        out.insert(out.end(), b.begin(), b.end());
    }
    out.resize(std::min(out.size(), corpus_size));
    return out;
}

}  // namespace

const Bytes& corpus(int which) {
    static Bytes text = gather("/usr/include", true);
    static Bytes binary = gather("/usr/bin", false);
    return which == 0 ? text : binary;
}

const char* corpus_name(int which) { return which == 0 ? "text" : "binary"; }

Bytes zlib_compress(const Bytes& data, int level) {
    // The worst-case size goes in, and compress2 replaces it with the length written, to which out
    // is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

