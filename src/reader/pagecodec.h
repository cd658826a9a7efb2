#pragma once
// The envelope of page-server messages: packet frames, AES-256 in ECB mode and streaming inflate
// with zlib/gzip detection. Everything here works on byte ranges by length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
struct z_stream_s;

namespace pagecodec {

constexpr std::size_t kFrameOverhead = 14;  // 13 header bytes and the end byte
constexpr std::size_t kHeaderBytes = 13;
constexpr std::size_t kMaxChunk = 65520;  // payload of a frame the sender makes
constexpr std::size_t kMaxFrames = 64;    // frames of one round
constexpr std::size_t kBlock = 16;
constexpr std::size_t kKeyBytes = 32;

constexpr std::uint8_t kStart = 0x02;
constexpr std::uint8_t kSecond = 0x12;
constexpr std::uint8_t kEnd = 0x03;
constexpr std::uint8_t kFlagEncrypted = 1;  // low two bits 1
constexpr std::uint8_t kFlagPlain = 2;      // low two bits 2
constexpr std::uint8_t kFlagSender = 4;
constexpr std::uint8_t kFlagCompressed = 8;
constexpr std::uint8_t kTypeData = 2;
constexpr std::uint8_t kTypeFiles = 3;

// The key the sender side uses unless the configuration names another.
constexpr const char* kDefaultKeyText = "Qm7TzeLp2XwV8cBn4RyK9sHd3FgJ6vUa";
// Configuration key of the page-stream key: 32 characters, or 64 hexadecimal digits.
constexpr const char* kKeySetting = "PageStreamKey";

using Key = std::array<std::uint8_t, kKeyBytes>;
// 32 characters taken as they are, or 64 hexadecimal digits; false for anything else.
bool ParseKey(std::string_view text, Key* key);
Key DefaultKey();

struct FrameHeader {
    std::uint8_t idModulo = 0;
    std::uint16_t id = 0;
    std::uint8_t count = 0;   // frames of the message
    std::uint8_t number = 0;  // from 1
    std::uint8_t flags = 0;
    std::uint8_t type = 0;
    std::uint16_t length = 0;  // payload bytes
    bool Encrypted() const { return (flags & 3) == kFlagEncrypted; }
    bool Compressed() const { return (flags & kFlagCompressed) != 0; }
};

// Reads the frame at `bytes` (at most `available` bytes): true when the start bytes, the length
// and the end byte all lie within `available` and are right.
bool ReadFrame(const std::uint8_t* bytes, std::size_t available, FrameHeader* header);
// Writes the 13 header bytes of a frame.
void WriteFrameHeader(const FrameHeader& header, std::uint8_t* out);

// AES-256 in ECB mode, block by block, no padding; the key is expanded once.
class AesEcb {
  public:
    AesEcb();
    ~AesEcb();
    AesEcb(const AesEcb&) = delete;
    AesEcb& operator=(const AesEcb&) = delete;

    bool SetKey(const Key& key);
    // `length` must be a multiple of 16; `in` and `out` may be the same.
    bool Encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
    bool Decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length);

  private:
    EVP_CIPHER_CTX* encrypt_ = nullptr;
    EVP_CIPHER_CTX* decrypt_ = nullptr;
};

// Streaming inflate with automatic zlib/gzip header detection; the state lasts across calls.
class Inflater {
  public:
    enum class Status { kEnd, kNeedInput, kOutputFull, kError };

    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Starts a new compressed stream; false when zlib cannot be set up.
    bool Begin();
    // The next input; the bytes must stay in place until they are used up.
    void Feed(const std::uint8_t* input, std::size_t length);
    // Inflates into `out` and says why it stopped; `produced` gets the bytes written.
    Status Produce(std::uint8_t* out, std::size_t room, std::size_t* produced);
    std::size_t InputLeft() const;
    void End();

  private:
    z_stream_s* stream_ = nullptr;
    bool active_ = false;
};

// Inflates one whole gzip member held in memory (bytes after it, such as cipher padding, are
// ignored) into `out` in one pass, faster than the streaming inflater. False when the data is
// damaged or does not fit; the caller then takes the streaming inflater, which says why.
bool InflateWhole(const std::uint8_t* input, std::size_t length, std::uint8_t* out, std::size_t room,
                  std::size_t* produced);

// The bytes of `content` gzip-compressed (the sender side of a compressed reply); empty on failure.
std::string GzipCompress(std::string_view content);

}  // namespace pagecodec
