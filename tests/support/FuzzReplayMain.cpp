/* Replay driver for fuzz targets: runs LLVMFuzzerTestOneInput once over each
 * file named on the command line, and over every regular file of each folder
 * named (not recursive, in name order so a failure is reproducible). Exits
 * non-zero when a path cannot be read or a folder holds no input; a fault in
 * the target shows as a crash or a sanitizer report, as under libFuzzer. */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Fuzz.h"

namespace {

bool runFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    /* An exact-size heap copy, so that a read one byte past the input shows
     * under AddressSanitizer as it would under libFuzzer. */
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    copy.shrink_to_fit();
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::directory_iterator(p, ec)) {
                if (e.is_regular_file()) {
                    files.push_back(e.path());
                }
            }
            if (files.empty()) {
                std::fprintf(stderr, "no input in %s\n", p.c_str());
                return 1;
            }
            std::sort(files.begin(), files.end());
            for (const auto &f : files) {
                if (!runFile(f)) {
                    return 1;
                }
                ++runs;
            }
        } else if (!runFile(p)) {
            return 1;
        } else {
            ++runs;
        }
    }
    std::printf("replayed %zu inputs\n", runs);
    return runs > 0 ? 0 : 1;
}
