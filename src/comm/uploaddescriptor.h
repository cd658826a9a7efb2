#pragma once
// The files that go to the page server with a page request, and the upload stream made of them:
// a 4-byte big-endian length, the request text, then per file its header, its bytes and four zero
// bytes. The descriptor does not own the open files; whoever fills it closes them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "reader/tovikparser.h"

struct UploadDescriptor {
    static constexpr int kMaxFiles = 16;
    static constexpr std::size_t kMaxName = 100;
    static constexpr std::size_t kMaxHeader = 368;
    // What a file control lets through; the link itself carries at most kMaxLinkStream.
    static constexpr std::uint32_t kMaxTotal = 16777216;
    static constexpr std::uint32_t kMaxLinkStream = 255u * 65520u;

    struct File {
        std::uint32_t headerLength = 0;
        std::uint8_t header[kMaxHeader] = {};
        std::uint32_t size = 0;
        std::FILE* file = nullptr;
    };

    std::uint32_t totalLength = 0;
    std::string requestText;
    std::uint32_t fileCount = 0;
    File files[kMaxFiles];

    // Starts a new upload for `request`: no files, totalLength = its length + 4.
    void Begin(const std::string& request);
    // Adds a file sent under `sendName`, found on disk as `diskName` (names at most kMaxName
    // bytes). False, with nothing added, when the names are too long, 16 files are in, or the
    // total would pass kMaxTotal.
    bool AddFile(const std::string& sendName, const std::string& diskName, std::FILE* file,
                 std::uint32_t size);
};

// Reads the upload stream of a descriptor for the parser, in rounds. Every file is read from its
// start, so a repeated upload sends the same bytes.
class UploadStream : public CTovikParser::UploadSource {
  public:
    explicit UploadStream(const UploadDescriptor& descriptor);
    // The stream's length as the descriptor's parts give it; false when that differs from
    // totalLength or a header is out of bounds.
    bool Consistent() const { return consistent_; }
    std::size_t TotalLength() const override { return length_; }
    long Read(std::uint8_t* out, std::size_t room) override;

  private:
    // Parts of the stream in order: 0 length, 1 request text, then per file header, body, trailer.
    bool PartBytes(std::size_t part, const std::uint8_t** bytes, std::size_t* length, std::FILE** file) const;

    const UploadDescriptor& descriptor_;
    std::size_t length_ = 0;
    bool consistent_ = true;
    std::uint8_t lengthBytes_[4] = {};
    std::size_t part_ = 0;
    std::size_t offset_ = 0;  // within the part
};
