/*
 * Implements the page-stream envelope: key parsing, the 13-byte frame header, AES-256-ECB through
 * two OpenSSL EVP contexts, streaming inflate with zlib, one-shot gzip inflate with libdeflate,
 * and one-shot gzip compression. AesEcb needs a successful SetKey before Encrypt or Decrypt.
 * Inflater needs Begin, then Feed and repeated calls to Produce, and it shuts its zlib stream down
 * by itself at the stream's end or on an error. The free functions keep no state between calls,
 * apart from one cached decompressor per thread.
 */
#include "reader/pagecodec.h"

#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace pagecodec {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool runCipher(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    // A null context means allocation failed in the constructor. With padding off, only whole
    // 16-byte blocks can pass.
    if (!ctx || length % kBlock != 0) return false;
    std::size_t done = 0;
    while (done < length) {
        // EVP takes int lengths: go in steps that always fit.
        const std::size_t step = std::min<std::size_t>(length - done, 1u << 20);
        int written = 0;
        // With padding off and whole blocks, EVP writes exactly as many bytes as it reads, so any
        // other count is treated as a failure.
        if (EVP_CipherUpdate(ctx, out + done, &written, in + done, static_cast<int>(step)) != 1 ||
            written != static_cast<int>(step))
            return false;
        done += step;
    }
    return true;
}

}  // namespace

bool ParseKey(std::string_view text, Key* key) {
    // Exactly 32 characters are copied as raw bytes without any digit check, so a 32-character
    // text is never read as hexadecimal.
    if (text.size() == kKeyBytes) {
        std::memcpy(key->data(), text.data(), kKeyBytes);
        return true;
    }
    // Only 64 characters are read as hexadecimal. On a bad digit the bytes before it have already
    // been written into `key`.
    if (text.size() != 2 * kKeyBytes) return false;
    for (std::size_t i = 0; i < kKeyBytes; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        (*key)[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

Key DefaultKey() {
    Key key{};
    ParseKey(kDefaultKeyText, &key);
    return key;
}

bool ReadFrame(const std::uint8_t* bytes, std::size_t available, FrameHeader* header) {
    // Frame layout: bytes 0 and 1 are the start marks, bytes 11 and 12 hold the big-endian payload
    // length, the payload starts at byte 13, and the end byte follows it directly. The
    // minimum-size check comes before any byte is read.
    if (available < kFrameOverhead || bytes[0] != kStart || bytes[1] != kSecond) return false;
    const std::size_t length = (static_cast<std::size_t>(bytes[11]) << 8) | bytes[12];
    // The subtraction cannot wrap, because the size check above passed. For example, length bytes
    // 0x01 0x00 mean 256 payload bytes, so at least 270 bytes must be available and the end byte
    // sits at offset 269.
    if (available - kFrameOverhead < length || bytes[kHeaderBytes + length] != kEnd) return false;
    // Bytes 2 and 9 are not read back; WriteFrameHeader always writes them as the same constants.
    header->idModulo = bytes[3];
    header->id = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    header->count = bytes[6];
    header->number = bytes[7];
    header->flags = bytes[8];
    header->type = bytes[10];
    header->length = static_cast<std::uint16_t>(length);
    return true;
}

void WriteFrameHeader(const FrameHeader& header, std::uint8_t* out) {
    out[0] = kStart;
    out[1] = kSecond;
    // Bytes 2 and 9 are constant in every frame written here, and ReadFrame does not check them.
    out[2] = 0x01;
    out[3] = header.idModulo;
    out[4] = static_cast<std::uint8_t>(header.id >> 8);
    out[5] = static_cast<std::uint8_t>(header.id & 0xFF);
    out[6] = header.count;
    out[7] = header.number;
    out[8] = header.flags;
    out[9] = 0x02;
    out[10] = header.type;
    out[11] = static_cast<std::uint8_t>(header.length >> 8);
    out[12] = static_cast<std::uint8_t>(header.length & 0xFF);
}

// Either context may be null if allocation fails; SetKey then returns false, and runCipher refuses
// a null context.
AesEcb::AesEcb() : encrypt_(EVP_CIPHER_CTX_new()), decrypt_(EVP_CIPHER_CTX_new()) {}

AesEcb::~AesEcb() {
    // EVP_CIPHER_CTX_free accepts a null pointer, so a failed allocation needs no special case
    // here.
    EVP_CIPHER_CTX_free(encrypt_);
    EVP_CIPHER_CTX_free(decrypt_);
}

bool AesEcb::SetKey(const Key& key) {
    if (!encrypt_ || !decrypt_) return false;
    // Both contexts get the same key, and the last argument chooses encryption (1) or decryption
    // (0). ECB takes no IV.
    if (EVP_CipherInit_ex(encrypt_, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, 1) != 1 ||
        EVP_CipherInit_ex(decrypt_, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, 0) != 1)
        return false;
    // Without padding, each update passes whole blocks straight through and holds nothing back,
    // which is why runCipher never calls a final step.
    EVP_CIPHER_CTX_set_padding(encrypt_, 0);
    EVP_CIPHER_CTX_set_padding(decrypt_, 0);
    return true;
}

bool AesEcb::Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    return runCipher(encrypt_, in, out, length);
}

bool AesEcb::Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    return runCipher(decrypt_, in, out, length);
}

// The z_stream is value-initialized, so zalloc, zfree and opaque are null and zlib uses its own
// allocator.
Inflater::Inflater() : stream_(new z_stream{}) {}

Inflater::~Inflater() {
    End();
    delete stream_;
}

bool Inflater::Begin() {
    // Begin may be called again at any time. It closes a running stream first and then zeroes the
    // struct before inflateInit2.
    End();
    *stream_ = z_stream{};
    // 15 + 32: the window of a full stream, zlib or gzip header found by itself.
    active_ = inflateInit2(stream_, 15 + 32) == Z_OK;
    return active_;
}

void Inflater::Feed(const std::uint8_t* input, std::size_t length) {
    // zlib's field is not const, but inflate only reads the input.
    stream_->next_in = const_cast<Bytef*>(input);
    stream_->avail_in = static_cast<uInt>(length);
}

Inflater::Status Inflater::Produce(std::uint8_t* out, std::size_t room, std::size_t* produced) {
    *produced = 0;
    if (!active_) return Status::kError;
    // The output window is set again on every call; input left over from the last Feed stays where
    // it was.
    stream_->next_out = out;
    stream_->avail_out = static_cast<uInt>(room);
    int rc = Z_OK;
    while (rc == Z_OK && stream_->avail_out > 0 && stream_->avail_in > 0) rc = inflate(stream_, Z_NO_FLUSH);
    // Output still held inside zlib comes out with no new input.
    if (rc == Z_OK && stream_->avail_out > 0) rc = inflate(stream_, Z_NO_FLUSH);
    *produced = room - stream_->avail_out;
    if (rc == Z_STREAM_END) {
        End();
        return Status::kEnd;
    }
    // Z_BUF_ERROR only means no progress was possible without more input or room, so it is not
    // treated as an error.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        End();
        return Status::kError;
    }
    // A full buffer is reported before a need for input, so the caller empties the output first. A
    // buffer of 4096 bytes filled exactly gives kOutputFull even if the input is also used up.
    if (stream_->avail_out == 0) return Status::kOutputFull;
    return Status::kNeedInput;
}

std::size_t Inflater::InputLeft() const {
    // The bytes of the last Feed that inflate has not consumed yet.
    return stream_->avail_in;
}

void Inflater::End() {
    // inflateEnd runs only on an initialized stream, and clearing active_ makes repeated calls to
    // End harmless.
    if (active_) inflateEnd(stream_);
    active_ = false;
}

bool InflateWhole(const std::uint8_t* input, std::size_t length, std::uint8_t* out, std::size_t room,
                  std::size_t* produced) {
    *produced = 0;
    if (!out || room == 0) return false;
    // One decompressor per thread, made on first use and kept (it holds no data between calls).
    struct Owner {
        // The decompressor may fail to allocate; every call on that thread then returns false.
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Owner() { libdeflate_free_decompressor(d); }
    };
    thread_local Owner owner;
    if (!owner.d) return false;
    std::size_t used = 0;
    // The _ex variant reports how much input the gzip member used, so trailing bytes such as
    // cipher padding do not make the call fail. Damaged data, or output larger than `room`, gives
    // a result other than success.
    return libdeflate_gzip_decompress_ex(owner.d, input, length, out, room, &used, produced) ==
           LIBDEFLATE_SUCCESS;
}

std::string GzipCompress(std::string_view content) {
    z_stream stream{};
    // 15 + 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst case for this stream's settings, with 32 bytes more as margin,
    // so that a single Z_FINISH call can complete. The string is trimmed to the bytes written
    // afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(content.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // A single call: anything other than Z_STREAM_END means the output did not fit or zlib failed,
    // and then an empty string is returned.
    const int rc = deflate(&stream, Z_FINISH);
    const std::size_t written = out.size() - stream.avail_out;
    // The stream is freed before rc is checked, so both the success and the failure path release
    // it.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) return {};
    out.resize(written);
    return out;
}

}  // namespace pagecodec
