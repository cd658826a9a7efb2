/*
 * Builds each file's header into the descriptor and keeps totalLength equal to the exact stream
 * length. UploadStream recomputes that length from the parts and refuses the descriptor when the
 * two differ. Read then walks the parts in order across calls, copying headers and trailers from
 * memory and file bodies through fread.
 */
#include "comm/uploaddescriptor.h"

#include <algorithm>
#include <cstring>

namespace {

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

const std::uint8_t kZeros[4] = {0, 0, 0, 0};

}  // namespace

void UploadDescriptor::Begin(const std::string& request) {
    requestText = request;
    // The cap at kMaxTotal + 1 makes every later AddFile fail for an over-long request; a 10-byte
    // request gives 14.
    totalLength = static_cast<std::uint32_t>(std::min<std::size_t>(request.size() + 4, kMaxTotal + 1));
    fileCount = 0;
}

bool UploadDescriptor::AddFile(const std::string& sendName, const std::string& diskName, std::FILE* file,
                               std::uint32_t size) {
    if (fileCount >= kMaxFiles || !file || sendName.size() > kMaxName || diskName.size() > kMaxName)
        return false;
    // The 16 is three 4-byte length fields plus the 4-byte zero trailer, summed in 64 bits so a
    // large size cannot wrap; names of 5 and 7 bytes with 1000 file bytes add 1028.
    const std::uint64_t grown =
        std::uint64_t{totalLength} + 16 + sendName.size() + diskName.size() + std::uint64_t{size};
    if (grown > kMaxTotal) return false;
    File& f = files[fileCount];
    std::uint8_t* p = f.header;
    putBigEndian(p, static_cast<std::uint32_t>(sendName.size()));
    std::memcpy(p + 4, sendName.data(), sendName.size());
    p += 4 + sendName.size();
    putBigEndian(p, static_cast<std::uint32_t>(diskName.size()));
    std::memcpy(p + 4, diskName.data(), diskName.size());
    p += 4 + diskName.size();
    putBigEndian(p, size);
    // The header holds the send-name length and name, the disk-name length and name, then the
    // size: at most 12 + 100 + 100 bytes, within kMaxHeader.
    f.headerLength = static_cast<std::uint32_t>(12 + sendName.size() + diskName.size());
    f.size = size;
    f.file = file;
    totalLength = static_cast<std::uint32_t>(grown);
    ++fileCount;
    return true;
}

UploadStream::UploadStream(const UploadDescriptor& descriptor) : descriptor_(descriptor) {
    putBigEndian(lengthBytes_, static_cast<std::uint32_t>(descriptor.requestText.size()));
    std::uint64_t total = 4 + descriptor.requestText.size();
    const std::uint32_t count = std::min<std::uint32_t>(descriptor.fileCount, UploadDescriptor::kMaxFiles);
    consistent_ = count == descriptor.fileCount;
    for (std::uint32_t i = 0; i < count; ++i) {
        const UploadDescriptor::File& f = descriptor.files[i];
        if (f.headerLength < 12 || f.headerLength > UploadDescriptor::kMaxHeader || !f.file)
            consistent_ = false;
        total += std::uint64_t{f.headerLength} + f.size + 4;
    }
    if (total != descriptor.totalLength) consistent_ = false;
    // An inconsistent descriptor has length 0, and every Read returns -1.
    length_ = consistent_ ? static_cast<std::size_t>(total) : 0;
    if (!consistent_) return;
    // Files are rewound only when the stream will be read, because bodies are read from each
    // file's current position.
    for (std::uint32_t i = 0; i < count; ++i) std::rewind(descriptor.files[i].file);
}

bool UploadStream::PartBytes(std::size_t part, const std::uint8_t** bytes, std::size_t* length,
                             std::FILE** file) const {
    *bytes = nullptr;
    *file = nullptr;
    if (part == 0) {
        *bytes = lengthBytes_;
        *length = 4;
        return true;
    }
    if (part == 1) {
        *bytes = reinterpret_cast<const std::uint8_t*>(descriptor_.requestText.data());
        *length = descriptor_.requestText.size();
        return true;
    }
    // Part 2 is file 0's header, 3 its bytes and 4 its trailer, then 5 is file 1's header; part 7
    // gives index 1 with remainder 2, so file 1's trailer. Past the last file the stream ends.
    const std::size_t index = (part - 2) / 3;
    if (index >= descriptor_.fileCount) return false;
    const UploadDescriptor::File& f = descriptor_.files[index];
    switch ((part - 2) % 3) {
        case 0:
            *bytes = f.header;
            *length = f.headerLength;
            break;
        case 1:
            *file = f.file;
            *length = f.size;
            break;
        default:
            *bytes = kZeros;
            *length = 4;
            break;
    }
    return true;
}

long UploadStream::Read(std::uint8_t* out, std::size_t room) {
    if (!consistent_) return -1;
    std::size_t written = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    std::FILE* file = nullptr;
    while (written < room && PartBytes(part_, &bytes, &length, &file)) {
        // part_ and offset_ persist, so a part larger than `room` continues in the next call; a
        // zero-length part, such as an empty file, takes nothing and advances.
        const std::size_t take = std::min(room - written, length - offset_);
        if (file) {
            const std::size_t got = take ? std::fread(out + written, 1, take, file) : 0;
            // A file shorter than its recorded size fails the upload.
            if (got != take) return -1;
        } else if (take) {
            std::memcpy(out + written, bytes + offset_, take);
        }
        written += take;
        offset_ += take;
        if (offset_ == length) {
            ++part_;
            offset_ = 0;
        }
    }
    // Returns 0 once every part has been sent.
    return static_cast<long>(written);
}
