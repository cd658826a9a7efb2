// Settings files from anywhere: loading keeps the good records before any damage, and what it
// keeps is stable (saving and loading again gives the same records).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/tovikconfig.h"

namespace {
std::string g_path;

bool writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/settings_fuzzer.XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    g_path = std::string(folder) + "/setting.dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!writeFile(g_path, data, size)) std::abort();
    Config first(g_path);
    first.Load();
    const std::string kept = first.Serialize();
    if (!writeFile(g_path, reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size())) std::abort();
    Config second(g_path);
    if (second.Load() != 0 || second.Serialize() != kept) std::abort();
    return 0;
}
