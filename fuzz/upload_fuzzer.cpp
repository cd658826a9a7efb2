// Upload streams and request texts from anywhere: the server's splitter either refuses a stream
// or gives files whose bytes all lie inside it, and the request text splits into at most the
// parameters asked for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pageserver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string stream(reinterpret_cast<const char*>(data), size);
    std::string text;
    std::vector<pageserver::UploadedFile> files;
    if (pageserver::SplitUpload(stream, &text, &files)) {
        std::size_t carried = text.size();
        for (const auto& file : files)
            carried += file.sendName.size() + file.diskName.size() + file.bytes.size();
        if (carried > size) std::abort();
    }
    std::string link;
    std::vector<pageserver::RequestParam> params;
    pageserver::SplitRequest(text.empty() ? stream : text, &link, &params, 64);
    if (params.size() > 64) std::abort();
    const std::string cut = pageserver::CutForLog(stream, 100);
    if (cut.size() > 100 + 32) std::abort();
    return 0;
}
