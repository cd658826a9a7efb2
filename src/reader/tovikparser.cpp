/*
 * Turns a page server's framed replies into content and cuts outgoing messages into frames, both
 * through the one `data_` buffer that Init allocates and that must exist before any other call.
 * BuildRequest copies a round of content into `data_` and writes it out as frames, padded and
 * encrypted when asked. ReadFrames gathers the payloads of received frames into `data_`, carrying
 * a partial cipher block in `pending_` from one frame or call to the next. ReadContent then
 * inflates compressed content, possibly over several calls, and ParseReply turns a page stream
 * into a page through BuildPage.
 */
#include "reader/tovikparser.h"

#include <cstring>
#include <new>
#include <thread>

#include "page/configsource.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"

using pagecodec::FrameHeader;
using pagecodec::Inflater;

CTovikParser::CTovikParser() = default;
CTovikParser::~CTovikParser() = default;

// Starts from the built-in key and replaces it only when the setting is set and parses; an
// unparsable setting leaves the built-in key.
pagecodec::Key CTovikParser::ConfiguredKey(const ConfigSource* config) {
    pagecodec::Key key = pagecodec::DefaultKey();
    if (!config) return key;
    const std::string text = config->InternalValue(pagecodec::kKeySetting);
    pagecodec::Key configured{};
    if (IsSetValue(text) && pagecodec::ParseKey(text, &configured)) key = configured;
    return key;
}

std::uint32_t CTovikParser::Init() {
    SharedData* shared = SharedData::Instance();
    return Init(ConfiguredKey(shared ? shared->Config() : nullptr));
}

// The buffer is allocated once and kept across later calls; each call sets the key and drops any
// half-read reply.
std::uint32_t CTovikParser::Init(const pagecodec::Key& key) {
    if (!data_) {
        data_.reset(new (std::nothrow) std::uint8_t[kDataBytes]);
        if (!data_) return kNoMemory;
    }
    if (!cipher_.SetKey(key)) return kNoMemory;
    ResetReply();
    return 0;
}

// A file message frames one round per call, at most kRoundBytes, starting where `message->sent`
// stopped. A text message is framed whole in one call and restarts its count and numbering each
// time. For example, 130000 bytes give (130000 + 65519) / 65520 = 2 frames.
std::uint32_t CTovikParser::BuildRequest(std::string_view content, Message* message, std::uint8_t* out,
                                         std::size_t outCapacity, std::size_t* outLength) {
    *outLength = 0;
    if (!data_ || !message) return kNoMemory;

    // The round's content goes to `data_`; the page stream buffer is free while a request is sent.
    std::size_t roundLength = 0;
    std::size_t totalLength = 0;
    std::string compressed;
    if (message->type == pagecodec::kTypeFiles && message->upload) {
        totalLength = message->upload->TotalLength();
        // The inner min keeps the subtraction from wrapping should `sent` pass the total length.
        const std::size_t want = std::min(kRoundBytes, totalLength - std::min(totalLength, message->sent));
        while (roundLength < want) {
            const long got = message->upload->Read(data_.get() + roundLength, want - roundLength);
            if (got <= 0) return kFileRead;
            roundLength += static_cast<std::size_t>(got);
        }
    } else {
        if (message->compress) {
            compressed = pagecodec::GzipCompress(content);
            // An empty compressor result is taken as failure and reported as kTooManyFrames.
            if (compressed.empty()) return kTooManyFrames;
            content = compressed;
        }
        if (content.size() > kRoundBytes) return kTooManyFrames;
        if (!content.empty()) std::memcpy(data_.get(), content.data(), content.size());
        roundLength = totalLength = content.size();
        message->sent = 0;
        message->nextNumber = 1;
    }
    // An empty message still travels as one frame.
    const std::size_t totalFrames =
        std::max<std::size_t>(1, (totalLength + pagecodec::kMaxChunk - 1) / pagecodec::kMaxChunk);
    const std::size_t roundFrames =
        std::max<std::size_t>(1, (roundLength + pagecodec::kMaxChunk - 1) / pagecodec::kMaxChunk);
    // The frame count is a single header byte, so more than 255 frames cannot be numbered; the
    // last test stops a round from numbering past that count.
    if (roundFrames > pagecodec::kMaxFrames || totalFrames > 255 ||
        message->nextNumber - 1 + roundFrames > totalFrames)
        return kTooManyFrames;

    std::size_t written = 0;
    for (std::size_t i = 0; i < roundFrames; ++i) {
        const std::size_t offset = i * pagecodec::kMaxChunk;
        const std::size_t chunk = std::min(pagecodec::kMaxChunk, roundLength - offset);
        // Encrypted payloads are rounded up to whole 16-byte blocks: a 100-byte chunk travels as
        // 112 bytes, and the padding is zeroed below.
        const std::size_t payload = message->encrypt ? (chunk + 15) / 16 * 16 : chunk;
        // Checked before each frame is written, so `written` never runs past `outCapacity`.
        if (outCapacity - written < payload + pagecodec::kFrameOverhead) return kTooManyFrames;
        FrameHeader header;
        header.idModulo = static_cast<std::uint8_t>(message->id % 255);
        header.id = message->id;
        header.count = static_cast<std::uint8_t>(totalFrames);
        header.number = message->nextNumber++;
        header.flags = message->encrypt ? 5 : 6;
        if (message->compress) header.flags |= pagecodec::kFlagCompressed;
        header.type = message->type;
        header.length = static_cast<std::uint16_t>(payload);
        std::uint8_t* frame = out + written;
        pagecodec::WriteFrameHeader(header, frame);
        std::uint8_t* body = frame + pagecodec::kHeaderBytes;
        std::memcpy(body, data_.get() + offset, chunk);
        if (message->encrypt) {
            std::memset(body + chunk, 0, payload - chunk);
            if (!cipher_.Encrypt(body, body, payload)) return kNoMemory;
        }
        body[payload] = pagecodec::kEnd;
        written += payload + pagecodec::kFrameOverhead;
    }
    // `sent` and `nextNumber` carry over to the next call, which continues the same file message.
    message->sent += roundLength;
    *outLength = written;
    return 0;
}

// Drops everything of a half-read reply: inflater state, the partial block and the gathered
// content.
void CTovikParser::ResetReply() {
    inflater_.End();
    inflating_ = needInput_ = false;
    pendingLength_ = 0;
    dataLength_ = 0;
}

// A block begun in an earlier frame is completed first. For example, with 10 bytes pending and a
// 30-byte payload, 6 bytes finish that block, 16 more decrypt as one whole block, and the last 8
// wait in `pending_`.
std::uint32_t CTovikParser::AppendDecrypted(const std::uint8_t* payload, std::size_t length) {
    std::size_t used = 0;
    std::uint8_t* data = data_.get();
    if (pendingLength_ > 0) {
        const std::size_t take = std::min(pagecodec::kBlock - pendingLength_, length);
        std::memcpy(pending_.data() + pendingLength_, payload, take);
        pendingLength_ += take;
        used = take;
        // The block is still short, so the whole payload has gone into `pending_`.
        if (pendingLength_ < pagecodec::kBlock) return 0;
        if (kDataBytes - 1 - dataLength_ < pagecodec::kBlock) return kBadFrame;
        if (!cipher_.Decrypt(pending_.data(), data + dataLength_, pagecodec::kBlock)) return kBadFrame;
        dataLength_ += pagecodec::kBlock;
        pendingLength_ = 0;
    }
    const std::size_t whole = (length - used) / pagecodec::kBlock * pagecodec::kBlock;
    // The - 1 keeps `dataLength_` below kDataBytes.
    if (kDataBytes - 1 - dataLength_ < whole) return kBadFrame;
    if (!cipher_.Decrypt(payload + used, data + dataLength_, whole)) return kBadFrame;
    dataLength_ += whole;
    used += whole;
    pendingLength_ = length - used;
    std::memcpy(pending_.data(), payload + used, pendingLength_);
    return 0;
}

// Each call gathers only its own frames (`dataLength_` restarts at 0), while a partial block
// survives into the next call unless a first frame starts a new message. The type and compression
// of the whole input are taken from its first frame.
std::uint32_t CTovikParser::ReadFrames(const std::uint8_t* input, std::size_t inputLength) {
    dataLength_ = 0;
    if (inputLength == 0) return kBadFrame;
    std::size_t pos = 0;
    bool first = true;
    bool lastOfMessage = false;
    while (pos < inputLength) {
        FrameHeader header;
        // ReadFrame checks the frame against the bytes left; `pos` then moves by the payload plus
        // kFrameOverhead.
        if (!pagecodec::ReadFrame(input + pos, inputLength - pos, &header)) return kBadFrame;
        if (first) {
            messageType_ = header.type;
            compressed_ = header.Compressed();
            first = false;
        }
        // A first frame starts a message: nothing of an earlier one carries over.
        if (header.number <= 1) pendingLength_ = 0;
        const std::uint8_t* payload = input + pos + pagecodec::kHeaderBytes;
        if (header.Encrypted()) {
            encrypted_ = true;
            const std::uint32_t code = AppendDecrypted(payload, header.length);
            if (code) return code;
        } else {
            encrypted_ = false;
            // Plain bytes cannot finish an encrypted block.
            if (pendingLength_ > 0) return kBadFrame;
            if (kDataBytes - 1 - dataLength_ < header.length) return kBadFrame;
            std::memcpy(data_.get() + dataLength_, payload, header.length);
            dataLength_ += header.length;
        }
        // Only the last frame of the input decides whether the message is complete.
        lastOfMessage = header.number >= header.count;
        pos += header.length + pagecodec::kFrameOverhead;
    }
    // Bytes of a block that never completed would be lost silently.
    if (pendingLength_ > 0 && lastOfMessage) return kBadFrame;
    return 0;
}

// With `plain` the input is itself the page stream; it must be shorter than kDataBytes. Otherwise
// a data result is returned as ReadContent gives it, and a page is built from the `length_` bytes
// that ReadContent left in `data_`.
std::uint32_t CTovikParser::ParseReply(const std::uint8_t* input, std::size_t inputLength,
                                       std::uint8_t* outBuffer, std::size_t outSize, Result* result,
                                       bool plain) {
    *result = Result();
    if (!data_) return kNoMemory;
    if (plain) {
        // Over-long input is refused rather than cut.
        if (inputLength >= kDataBytes) return kPageTooLarge;
        if (inputLength) std::memcpy(data_.get(), input, inputLength);
        length_ = inputLength;
        return BuildPage(result);
    }
    const std::uint32_t code = ReadContent(input, inputLength, outBuffer, outSize, result);
    if (code || result->type == Result::kData) return code;
    *result = Result();
    return BuildPage(result);
}

// New frames are read only when no inflate is running or the inflater needs more input. After
// kDataContinues the caller calls again and the input is ignored while output is drawn from the
// stream; after kDataNeedsInput the caller passes the next frames.
std::uint32_t CTovikParser::ReadContent(const std::uint8_t* input, std::size_t inputLength,
                                        std::uint8_t* outBuffer, std::size_t outSize, Result* result) {
    *result = Result();
    if (!data_) return kNoMemory;
    const bool readFrames = !inflating_ || needInput_;
    if (readFrames) {
        const std::uint32_t code = ReadFrames(input, inputLength);
        if (code) {
            ResetReply();
            return code;
        }
    }
    const std::uint8_t* content = data_.get();
    std::size_t contentLength = dataLength_;
    if (compressed_) {
        if (readFrames) {
            if (!inflating_) {
                // Compressed content must begin with the gzip magic bytes 0x1F 0x8B.
                if (dataLength_ < 2 || data_[0] != 0x1F || data_[1] != 0x8B) {
                    ResetReply();
                    return kNoGzip;
                }
                // A page reply is whole in memory: one pass of the faster inflater when it
                // succeeds; otherwise the streaming one, which also tells what went wrong.
                std::size_t whole = 0;
                // Data replies always take the streaming path; `whole < kDataBytes` makes sure the
                // result fits back into `data_`.
                if (messageType_ != pagecodec::kTypeData &&
                    pagecodec::InflateWhole(data_.get(), dataLength_, outBuffer, outSize, &whole) &&
                    whole < kDataBytes) {
                    std::memcpy(data_.get(), outBuffer, whole);
                    dataLength_ = length_ = whole;
                    result->type = Result::kPage;
                    result->data = data_.get();
                    result->length = length_;
                    return 0;
                }
                // Begin is called only at the start of a new compressed message, not for the
                // frames that follow it.
                if (!inflater_.Begin()) {
                    ResetReply();
                    return kInflateFailed;
                }
            }
            inflater_.Feed(data_.get(), dataLength_);
        }
        std::size_t produced = 0;
        const Inflater::Status status = inflater_.Produce(outBuffer, outSize, &produced);
        switch (status) {
            case Inflater::Status::kError:
                ResetReply();
                return kInflateFailed;
            case Inflater::Status::kEnd:
                inflating_ = needInput_ = false;
                break;
            case Inflater::Status::kNeedInput:
                inflating_ = needInput_ = true;
                break;
            case Inflater::Status::kOutputFull:
                inflating_ = true;
                needInput_ = false;
                break;
        }
        // Output is read from `outBuffer` unless it is copied back into `data_` below.
        content = outBuffer;
        contentLength = produced;
        // The compressed input lives in `data_` until the inflater has used it up.
        if (status != Inflater::Status::kOutputFull && produced < kDataBytes) {
            if (produced) std::memcpy(data_.get(), outBuffer, produced);
            dataLength_ = produced;
            content = data_.get();
        }
    }

    // `result->data` points into `data_` or `outBuffer` and holds only until the next call reuses
    // them.
    if (messageType_ == pagecodec::kTypeData) {
        result->type = Result::kData;
        result->data = content;
        result->length = contentLength;
        if (needInput_) return kDataNeedsInput;
        if (inflating_) return kDataContinues;
        return 0;
    }
    // A page result needs its whole stream in `data_`, so an unfinished inflate or output left
    // only in `outBuffer` ends the reply.
    if (inflating_ || needInput_ || content != data_.get()) {
        // Every frame of a page reply is in: input used up before the stream's end means the
        // compressed data was cut, not that the page is too large.
        const bool cutShort = needInput_;
        ResetReply();
        return cutShort ? kPageCutShort : kPageTooLarge;
    }
    length_ = contentLength;
    result->type = Result::kPage;
    result->data = data_.get();
    result->length = length_;
    return 0;
}
