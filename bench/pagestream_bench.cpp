// Decoding a large compressed, encrypted reply (frames, AES, inflate) against plain zlib inflate
// of the same compressed bytes: as a page reply (whole in memory, one-pass inflater) and as a data
// reply (streamed through zlib). Prints the ratios of the times at the end.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratioreporter.h"
#include "reader/tovikparser.h"

namespace {

// content holds the plain records; gzip is the same content compressed by pagecodec::GzipCompress
// and is read only by PlainInflate; frames and pageFrames are two replies built from content by
// CTovikParser::BuildRequest, both encrypted and compressed, differing only in message type.
struct Reply {
    std::string content;
    std::string gzip;
    std::vector<std::uint8_t> frames;      // a data reply
    std::vector<std::uint8_t> pageFrames;  // the same content as a page reply
};

// About 3 MB of page-like records with some variety, so that compression is realistic.
const Reply& reply() {
    // The function-local static builds the reply once, on the first call, and all three benchmarks
    // share it. Each benchmark calls reply() before its timed loop, so the building cost stays
    // outside the measurement.
    static const Reply r = [] {
        Reply made;
        unsigned seed = 12345;
        while (made.content.size() < 3'000'000) {
            // A linear congruential step, with unsigned arithmetic wrapping at 2^32, so that the
            // numbers in the records vary. The loop stops at the first record that takes content
            // to 3,000,000 bytes or more, so the content ends slightly past that size.
            seed = seed * 1103515245u + 12345u;
            made.content += "\x01\x00\x01\x02\x03\r\n\r\nItem " + std::to_string(seed % 100000) + "\r\nv" +
                            std::to_string(seed % 977) + "\r\n\x05\x00\x00\x00\x00name" +
                            std::to_string(seed % 31) + "\r\n\x00\x00\x00\x00\r\n\x01\x00\x00";
        }
        made.gzip = pagecodec::GzipCompress(made.content);
        CTovikParser parser;
        parser.Init(pagecodec::DefaultKey());
        CTovikParser::Message message;
        message.id = 1;
        message.type = pagecodec::kTypeData;
        message.encrypt = true;
        message.compress = true;
        // The buffer is sized to kDataBytes before building; BuildRequest reports the bytes
        // written through length, and the resize below trims to that. A failed build aborts,
        // because every later measurement would be meaningless.
        made.frames.resize(CTovikParser::kDataBytes);
        std::size_t length = 0;
        if (parser.BuildRequest(made.content, &message, made.frames.data(), made.frames.size(), &length) != 0)
            std::abort();
        made.frames.resize(length);
        // A second message with the same settings, except type 1 in place of kTypeData, so that
        // both decoders are fed the same content. length is reused as the output count.
        CTovikParser::Message page = CTovikParser::Message();
        page.id = 1;
        page.type = 1;  // a page
        page.encrypt = true;
        page.compress = true;
        made.pageFrames.resize(CTovikParser::kDataBytes);
        if (parser.BuildRequest(made.content, &page, made.pageFrames.data(), made.pageFrames.size(),
                                &length) != 0)
            std::abort();
        made.pageFrames.resize(length);
        return made;
    }();
    return r;
}

// The parser is created and given the key once, outside the timed loop, so each iteration measures
// only ReadContent over the whole frames into out. A result whose length differs from the original
// content marks the run as failed rather than timing a wrong decode.
void Decode(benchmark::State& state, bool page) {
    const Reply& r = reply();
    const std::vector<std::uint8_t>& frames = page ? r.pageFrames : r.frames;
    CTovikParser parser;
    parser.Init(pagecodec::DefaultKey());
    std::vector<std::uint8_t> out(CTovikParser::kDataBytes);
    for (auto _ : state) {
        CTovikParser::Result result;
        const std::uint32_t code =
            parser.ReadContent(frames.data(), frames.size(), out.data(), out.size(), &result);
        if (code != 0 || result.length != r.content.size()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(result.data);
    }
    // Bytes are counted as uncompressed content for all three benchmarks, so their throughputs
    // compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.content.size()));
}

void PlainInflate(benchmark::State& state) {
    const Reply& r = reply();
    // 1024 bytes of slack over the known content size lets a single inflate call with Z_FINISH
    // produce everything; anything but Z_STREAM_END is reported as an error.
    std::vector<std::uint8_t> out(r.content.size() + 1024);
    for (auto _ : state) {
        z_stream stream{};
        // Window bits 15 plus 32 makes zlib detect a gzip or zlib header by itself.
        inflateInit2(&stream, 15 + 32);
        // zlib's next_in is not const, so the const of the string data is cast away.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(r.gzip.data()));
        stream.avail_in = static_cast<uInt>(r.gzip.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        // Setup and teardown of the stream are inside the loop, so they are part of every measured
        // iteration.
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.content.size()));
}

void DecodePageReply(benchmark::State& state) {
    Decode(state, true);
}
void DecodeDataReply(benchmark::State& state) {
    Decode(state, false);
}

BENCHMARK(DecodePageReply)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeDataReply)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInflate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each decode time is divided by the inflate time. A pair is skipped when either benchmark is
    // missing, for example filtered out or failed, since RatioReporter keeps no time for failed
    // runs, or when the inflate time is zero.
    const auto inflate = reporter.seconds.find("PlainInflate");
    for (const char* name : {"DecodePageReply", "DecodeDataReply"}) {
        const auto decode = reporter.seconds.find(name);
        if (decode != reporter.seconds.end() && inflate != reporter.seconds.end() && inflate->second > 0)
            std::printf("%s/zlib inflate time ratio: %.2f (compressed %zu of %zu bytes)\n", name,
                        decode->second / inflate->second, reply().gzip.size(), reply().content.size());
    }
    benchmark::Shutdown();
    return 0;
}
