// Reply frames from anywhere: decrypting, reassembling and inflating never read or write out of
// bounds, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reader/tovikparser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CTovikParser* parser = [] {
        auto* p = new CTovikParser();
        p->Init(pagecodec::DefaultKey());
        return p;
    }();
    static std::vector<std::uint8_t> out(4096);
    // A small output buffer makes long replies come out in several calls.
    for (int call = 0; call < 64; ++call) {
        CTovikParser::Result result;
        const std::uint32_t code = parser->ReadContent(data, size, out.data(), out.size(), &result);
        if (code != CTovikParser::kDataContinues) break;
    }
    return 0;
}
