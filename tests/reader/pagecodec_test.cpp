// Reply frames against vectors made by independent tools: payloads encrypted by `openssl enc`,
// content compressed by `gzip`, frame bytes written by hand.

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/pagecodec.h"
#include "reader/tovikparser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs a tool with `input` on its standard input and returns its standard output.
Bytes runTool(const QString& program, const QStringList& args, const Bytes& input) {
    // The EXPECTs record a failure without stopping the test, so a tool that is missing or fails
    // is reported here and the caller still gets whatever standard output was read.
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForStarted()) << program.toStdString();
    process.write(reinterpret_cast<const char*>(input.data()), static_cast<qint64>(input.size()));
    // Closing the write channel gives the tool end of input; openssl and gzip read until then, so
    // without this the wait would run to its 60-second limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QByteArray out = process.readAllStandardOutput();
    return Bytes(out.begin(), out.end());
}

QString keyHex() {
    QString hex;
    // Each key byte becomes two lowercase hex digits, the form openssl's -K takes. The 0xFF mask
    // keeps a char with its high bit set from being sign-extended into more digits.
    for (const char* c = pagecodec::kDefaultKeyText; *c; ++c) hex += QString::asprintf("%02x", *c & 0xFF);
    return hex;
}

// Encrypts `plain` (a multiple of 16 bytes) with the openssl command line tool.
Bytes opensslEncrypt(const Bytes& plain) {
    // -nopad leaves the input as it is, so its length must already be a multiple of the 16-byte
    // AES block and the output has the same length. ECB encrypts each block on its own, so the
    // cipher text can be cut at any byte and the pieces still line up with the plain text.
    return runTool("openssl", {"enc", "-aes-256-ecb", "-nopad", "-K", keyHex()}, plain);
}

Bytes gzipOf(const Bytes& plain) {
    // -c writes to standard output and -n leaves the name and time stamp out of the header, so the
    // same input gives the same bytes on every run.
    return runTool("gzip", {"-c", "-n"}, plain);
}

// One frame written byte by byte: a 13-byte header, the payload and the end byte.
Bytes frame(std::uint8_t count, std::uint8_t number, std::uint8_t flags, std::uint8_t type,
            const Bytes& payload, std::uint8_t start = 0x02, std::uint8_t end = 0x03) {
    // Bytes 3 to 5 match what BuildRequest writes for message id 7, read the way the sender test
    // below reads them: the id modulo 255, then the id high byte first. The payload length takes
    // the last two header bytes, high byte first.
    const std::uint8_t header[] = {start,
                                   0x12,
                                   0x01,
                                   7,
                                   0,
                                   7,
                                   count,
                                   number,
                                   flags,
                                   0x02,
                                   type,
                                   static_cast<std::uint8_t>(payload.size() >> 8),
                                   static_cast<std::uint8_t>(payload.size() & 0xFF)};
    // Sized once and filled in place: growing a short vector by insert trips GCC 12's
    // array-bounds analysis at -O3.
    Bytes f(sizeof header + payload.size() + 1);
    // For a 3-byte payload the frame is 13 + 3 + 1 = 17 bytes: the header at 0 to 12, the payload
    // at 13 to 15 and the end byte at 16.
    std::copy(std::begin(header), std::end(header), f.begin());
    std::copy(payload.begin(), payload.end(), f.begin() + sizeof header);
    f.back() = end;
    return f;
}

Bytes pattern(std::size_t n, unsigned seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    // Callers must keep from + n within b; nothing here checks it.
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

class PageCodecTest : public ::testing::Test {
  protected:
    // Every test starts from a parser set up with the default key, and a non-zero code from Init
    // stops the test.
    void SetUp() override { ASSERT_EQ(parser.Init(pagecodec::DefaultKey()), 0u); }

    // Reads a data reply whole; the code of the last call.
    std::uint32_t readData(const Bytes& input, Bytes* content, std::size_t outSize = 1 << 20) {
        // The same whole input goes to every call, so the parser must track for itself how far
        // into it it has read. Each delivered piece is appended, and the loop ends at the first
        // code other than kDataContinues.
        std::vector<std::uint8_t> out(outSize);
        for (;;) {
            CTovikParser::Result result;
            const std::uint32_t code =
                parser.ReadContent(input.data(), input.size(), out.data(), out.size(), &result);
            // A call can return data together with its final code, so the data is kept before the
            // code is checked.
            if (result.data) content->insert(content->end(), result.data, result.data + result.length);
            if (code != CTovikParser::kDataContinues) return code;
        }
    }

    CTovikParser parser;
};

// The frames carry 7, 41 and 64 of the 112 cipher bytes. The first two end inside a block (7 and
// 48 are not multiples of 16), so the parser must hold the partial block from one frame to the
// next. Flag 5 is what BuildRequest writes for encrypted messages in the sender test below.
TEST_F(PageCodecTest, EncryptedBlocksCarryAcrossFramesOfAnyLength) {
    // 100 bytes cut 7 + 41 + 52: no frame holds a whole number of blocks but the last.
    const Bytes plain = pattern(112);
    const Bytes cipher = opensslEncrypt(plain);
    ASSERT_EQ(cipher.size(), 112u);
    const Bytes input =
        concat({frame(3, 1, 5, 2, slice(cipher, 0, 7)), frame(3, 2, 5, 2, slice(cipher, 7, 41)),
                frame(3, 3, 5, 2, slice(cipher, 48, 64))});
    Bytes content;
    EXPECT_EQ(readData(input, &content), 0u);
    EXPECT_EQ(content, plain);
    EXPECT_TRUE(parser.Encrypted());
}

TEST_F(PageCodecTest, BytesOfABlockLeftAfterTheLastFrameAreAnError) {
    const Bytes cipher = opensslEncrypt(pattern(32));
    const Bytes input =
        concat({frame(2, 1, 5, 2, slice(cipher, 0, 16)), frame(2, 2, 5, 2, slice(cipher, 16, 10))});
    Bytes content;
    EXPECT_EQ(readData(input, &content), CTovikParser::kBadFrame);
}

TEST_F(PageCodecTest, GzipContentInflatesAndAZlibHeaderIsRefused) {
    const Bytes plain = pattern(5000);
    Bytes content;
    // Flags 6 | 8 are the unencrypted flag with 8 added, and 8 comes with compressed content in
    // each of these tests.
    EXPECT_EQ(readData(frame(1, 1, 6 | 8, 2, gzipOf(plain)), &content), 0u);
    EXPECT_EQ(content, plain);

    // zlib framing by hand: header 78 9C and a stored block.
    const Bytes zlib = {0x78, 0x9C, 0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i', 0x01, 0x3B, 0x00, 0xD2};
    content.clear();
    EXPECT_EQ(readData(frame(1, 1, 6 | 8, 2, zlib), &content), CTovikParser::kNoGzip);
}

TEST_F(PageCodecTest, CorruptCompressedDataFails) {
    Bytes gz = gzipOf(pattern(4000));
    // Every third byte between the 10-byte gzip header and the 8-byte trailer is flipped. The
    // header stays intact, so the failure is in inflation and not a missing gzip header.
    for (std::size_t i = 10; i < gz.size() - 8; i += 3) gz[i] ^= 0x5A;
    Bytes content;
    EXPECT_EQ(readData(frame(1, 1, 6 | 8, 2, gz), &content), CTovikParser::kInflateFailed);
    // Inflating() being false shows that the failure also ended the decompression state.
    EXPECT_FALSE(parser.Inflating());
}

TEST_F(PageCodecTest, CompressedPageRepliesInflateWholeAndKeepTheirFailureCodes) {
    const Bytes plain = pattern(5000);
    const Bytes gz = gzipOf(plain);
    Bytes corrupt = gz;
    for (std::size_t i = 10; i < corrupt.size() - 8; i += 3) corrupt[i] ^= 0x5A;
    Bytes badCrc = gz;
    // size - 6 lies within the CRC-32, the first four of the eight trailer bytes, so the deflate
    // data still decodes but the check fails.
    badCrc[badCrc.size() - 6] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes payload;
        std::size_t room;
        std::uint32_t code;
    } cases[] = {
        {"whole", gz, 1 << 20, 0},
        {"zero padding after the member", concat({gz, Bytes(11, 0)}), 1 << 20, 0},
        {"damaged", corrupt, 1 << 20, CTovikParser::kInflateFailed},
        {"wrong check sum", badCrc, 1 << 20, CTovikParser::kInflateFailed},
        {"cut short", slice(gz, 0, gz.size() - 20), 1 << 20, CTovikParser::kPageCutShort},
        {"larger than the room", gz, 1000, CTovikParser::kPageTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> out(c.room);
        CTovikParser::Result result;
        // Type 1 here, against 2 elsewhere, makes a kPage reply, which is inflated whole into the
        // output. A room of 1000 bytes is less than the 5000 plain bytes, hence kPageTooLarge.
        const Bytes input = frame(1, 1, 6 | 8, 1, c.payload);
        EXPECT_EQ(parser.ReadContent(input.data(), input.size(), out.data(), out.size(), &result), c.code);
        if (c.code == 0) {
            ASSERT_EQ(result.type, CTovikParser::Result::kPage);
            EXPECT_EQ(Bytes(result.data, result.data + result.length), plain);
        }
        // No case, success or failure, leaves an inflation open.
        EXPECT_FALSE(parser.Inflating());
    }
}

TEST_F(PageCodecTest, InvalidFramesAreRefused) {
    const Bytes payload = {'a', 'b', 'c'};
    Bytes truncated = frame(1, 1, 6, 2, payload);
    // Dropping the end byte leaves a frame whose declared length runs past the input.
    truncated.pop_back();
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"bad start", frame(1, 1, 6, 2, payload, 0x01)},
        {"bad end", frame(1, 1, 6, 2, payload, 0x02, 0x04)},
        {"cut short", truncated},
        {"second byte",
         [&] {
             Bytes b = frame(1, 1, 6, 2, payload);
             b[1] = 0x13;
             return b;
         }()},
        {"empty", {}},
    };
    for (const auto& [label, input] : cases) {
        Bytes content;
        EXPECT_EQ(readData(input, &content), CTovikParser::kBadFrame) << label;
    }
}

TEST_F(PageCodecTest, AReplyDeliveredInPartsReassemblesExactly) {
    const Bytes plain = pattern(300000, 3);
    Bytes gz = gzipOf(plain);
    // The size is rounded up to a block multiple with zero bytes, so 1000 would become 1008. The
    // "zero padding after the member" case above shows that the parser accepts such a tail.
    const std::size_t padded = (gz.size() + 15) / 16 * 16;
    Bytes padding = gz;
    padding.resize(padded, 0);
    const Bytes cipher = opensslEncrypt(padding);
    // Frames of 1000 bytes (not multiples of 16), delivered three frames at a time, read into a
    // small output buffer so that some calls end with the output full.
    std::vector<Bytes> frames;
    // Ceiling division: 2500 cipher bytes would give three frames of 1000, 1000 and 500.
    const std::size_t frameCount = (cipher.size() + 999) / 1000;
    for (std::size_t i = 0; i < frameCount; ++i) {
        const std::size_t n = std::min<std::size_t>(1000, cipher.size() - i * 1000);
        frames.push_back(frame(static_cast<std::uint8_t>(frameCount), static_cast<std::uint8_t>(i + 1), 5 | 8,
                               2, slice(cipher, i * 1000, n)));
    }
    Bytes content;
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < frames.size(); i += 3) {
        const Bytes delivery =
            concat(std::vector<Bytes>(frames.begin() + static_cast<long>(i),
                                      frames.begin() + static_cast<long>(std::min(i + 3, frames.size()))));
        // Each readData call sees only this delivery, so block remainders and decompression state
        // must carry over between calls. The 4096-byte room makes some calls end with the output
        // full.
        code = readData(delivery, &content, 4096);
        // Before the last delivery the reply is incomplete, so 0 and kDataNeedsInput are both
        // accepted; only the final code must be 0.
        if (i + 3 < frames.size()) {
            EXPECT_TRUE(code == 0 || code == CTovikParser::kDataNeedsInput) << code;
        }
    }
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(content.size(), plain.size());
    EXPECT_TRUE(content == plain);
}

// A frame holds at most 65520 payload bytes, which is 4095 AES blocks. Up to 64 frames are
// allowed, and one byte more fails with 0x160323 whether or not the content is encrypted.
TEST_F(PageCodecTest, SenderFramesSplitAtTheChunkSize) {
    struct Case {
        std::size_t length;
        std::size_t frames;
        std::uint32_t code;
    };
    const Case cases[] = {
        {0, 1, 0},     {100, 1, 0},         {65520, 1, 0},
        {65521, 2, 0}, {64 * 65520, 64, 0}, {64 * 65520 + 1, 0, 0x160323},
    };
    // The 64 full frames, 64 × (65520 + 14) bytes, must fit in this buffer, because that case
    // expects success.
    std::vector<std::uint8_t> out(CTovikParser::kDataBytes);
    for (const Case& c : cases) {
        const Bytes content = pattern(c.length);
        for (bool encrypt : {false, true}) {
            CTovikParser::Message message;
            message.id = 300;
            message.type = 1;
            message.encrypt = encrypt;
            std::size_t length = 0;
            const std::uint32_t code = parser.BuildRequest(
                std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), &message,
                out.data(), out.size(), &length);
            ASSERT_EQ(code, c.code) << c.length;
            if (code) continue;
            // Walk the frames by hand.
            std::size_t pos = 0, frames = 0;
            Bytes payloads;
            while (pos < length) {
                const std::uint8_t* f = out.data() + pos;
                // The length is big-endian in bytes 11 and 12. A frame spans 13 header bytes, n
                // payload bytes and the end byte, hence pos += n + 14.
                const std::size_t n = (f[11] << 8) | f[12];
                EXPECT_EQ(f[0], 0x02);
                // With id 300, byte 3 must be 45 (300 - 255).
                EXPECT_EQ(f[3], 300 % 255);
                EXPECT_EQ((f[4] << 8) | f[5], 300);
                EXPECT_EQ(f[6], c.frames);
                EXPECT_EQ(f[7], frames + 1);
                // Flag 5 marks encrypted frames and 6 plain ones, the values the decoding tests
                // above give their hand-built frames.
                EXPECT_EQ(f[8], encrypt ? 5 : 6);
                EXPECT_EQ(f[13 + n], 0x03);
                payloads.insert(payloads.end(), f + 13, f + 13 + n);
                pos += n + 14;
                ++frames;
            }
            EXPECT_EQ(frames, c.frames) << c.length;
            // Only lengths up to 65521 are checked against openssl. The content is first
            // zero-padded to a block multiple, so 100 bytes become 112 and 0 stays 0.
            if (encrypt && c.length <= 65521) {
                Bytes padded = content;
                padded.resize((content.size() + 15) / 16 * 16, 0);
                EXPECT_EQ(payloads, opensslEncrypt(padded)) << c.length;
            } else if (!encrypt) {
                EXPECT_EQ(payloads, content) << c.length;
            }
        }
    }
}

// 64 characters are read as hex, two per byte, so "aa" gives 0xAA. 32 characters are taken as the
// key bytes themselves, so the first byte is '0'. Other lengths, and 64 characters that are not
// hex, are refused.
TEST(PageCodecKey, KeysAreThirtyTwoCharactersOrSixtyFourHexDigits) {
    pagecodec::Key key{};
    EXPECT_TRUE(pagecodec::ParseKey(std::string(64, 'a'), &key));
    EXPECT_EQ(key[0], 0xAA);
    EXPECT_TRUE(pagecodec::ParseKey("0123456789abcdef0123456789ABCDEF", &key));
    EXPECT_EQ(key[0], '0');
    EXPECT_FALSE(pagecodec::ParseKey("short", &key));
    EXPECT_FALSE(pagecodec::ParseKey(std::string(64, 'g'), &key));
}

}  // namespace
