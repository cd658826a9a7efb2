/*
 * Converts between code-page bytes and QString through iconv and measures characters in byte
 * strings. Windows code page numbers map to iconv names; conversions with an unknown number use
 * UTF-8. Each thread keeps its own iconv handles, opened on first use and reset before each use,
 * and both conversions replace a bad character and go on instead of failing. CharLength and
 * CutLength need no iconv: they read lead bytes, so an unknown code page counts one byte per
 * character.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <utility>
#include <vector>

namespace platform {
namespace {

// iconv handles are not shared between threads; each thread keeps its own, reset before use.
class IconvCache {
  public:
    ~IconvCache() {
        for (auto& entry : handles_) iconv_close(entry.second);
    }
    // A handle that fails to open is not stored, so the next call tries again; the null call
    // clears shift state left by an earlier conversion.
    iconv_t get(const char* to, const char* from) {
        auto key = std::make_pair(std::string(to), std::string(from));
        auto it = handles_.find(key);
        if (it == handles_.end()) {
            iconv_t cd = iconv_open(to, from);
            if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
            it = handles_.emplace(std::move(key), cd).first;
        }
        iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

  private:
    std::map<std::pair<std::string, std::string>, iconv_t> handles_;
};

iconv_t handle(const char* to, const char* from) {
    // One cache per thread, closed when the thread ends.
    thread_local IconvCache cache;
    return cache.get(to, from);
}

bool isLead932(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace

const char* IconvName(int codePage) {
    switch (codePage) {
        case 932:
            return "CP932";
        case 936:
            return "CP936";
        case 950:
            return "CP950";
        case 1252:
            return "CP1252";
        case 28591:
            return "ISO-8859-1";
        case CP_UTF8:
            return "UTF-8";
        default:
            return nullptr;
    }
}

bool IsSupportedCodePage(int codePage) {
    return IconvName(codePage) != nullptr;
}

QString DecodeText(std::string_view bytes, int codePage) {
    const char* name = IconvName(codePage);
    if (!name) name = "UTF-8";
    iconv_t cd = handle("UTF-16LE", name);
    // An empty input, or an encoding iconv cannot open, gives an empty string.
    if (bytes.empty() || cd == reinterpret_cast<iconv_t>(-1)) return QString();

    std::vector<char16_t> out(bytes.size() * 2 + 4);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(char16_t);
    while (inLeft > 0) {
        // Success means everything was converted, so the loop ends.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen: every byte yields at most two units
        // EILSEQ or a character cut at the end: one replacement per bad byte, then go on.
        if (outLeft < 2) break;
        *reinterpret_cast<char16_t*>(outPtr) = u'\uFFFD';
        outPtr += 2;
        outLeft -= 2;
        // One bad byte is skipped per round and the state reset, so UTF-8 "a\xFFb" decodes to "a",
        // U+FFFD, "b".
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Units come from the bytes written, so only converted output is kept.
    const size_t units = static_cast<size_t>(outPtr - reinterpret_cast<char*>(out.data())) / 2;
    return QString::fromUtf16(out.data(), static_cast<int>(units));
}

std::string EncodeText(const QString& text, int codePage) {
    const char* name = IconvName(codePage);
    if (!name) name = "UTF-8";
    iconv_t cd = handle(name, "UTF-16LE");
    if (text.isEmpty() || cd == reinterpret_cast<iconv_t>(-1)) return std::string();

    // Four bytes per UTF-16 unit plus four bounds the output.
    std::string out(static_cast<size_t>(text.size()) * 4 + 4, '\0');
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
    size_t inLeft = static_cast<size_t>(text.size()) * 2;
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) break;
        // Output that no longer fits ends the loop with what was converted so far.
        if (errno == E2BIG || outLeft < 1) break;
        // Unmappable or broken character: '?' in its place, as the terminal's conversion does.
        *outPtr++ = '?';
        --outLeft;
        const char16_t unit = *reinterpret_cast<const char16_t*>(in);
        // A high surrogate with at least four bytes left skips two units, so an unmappable pair
        // gives a single '?'; otherwise one unit is skipped, clamped to what is left.
        size_t skip = (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) ? 4 : 2;
        if (skip > inLeft) skip = inLeft;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(outPtr - out.data()));
    return out;
}

// pos must be below bytes.size(). The double-byte pages count a lead byte as 2 without looking at
// the next byte, so the count may run past the end; UTF-8 counts only the continuation bytes
// present.
std::size_t CharLength(std::string_view bytes, std::size_t pos, int codePage) {
    const auto c = static_cast<unsigned char>(bytes[pos]);
    std::size_t n = 1;
    switch (codePage) {
        case 932:
            n = isLead932(c) ? 2 : 1;
            break;
        case 936:
        case 950:
            n = (c >= 0x81 && c <= 0xFE) ? 2 : 1;
            break;
        case CP_UTF8:
            // F0 to F7 start 4 bytes, E0 to EF 3, C0 to DF 2; F8 to FF and stray continuation
            // bytes count alone.
            if (c >= 0xF0 && c <= 0xF7)
                n = 4;
            else if (c >= 0xE0)
                n = c <= 0xEF ? 3 : 1;
            else if (c >= 0xC0)
                n = 2;
            // Continuation bytes only count within their character.
            for (std::size_t i = 1; i < n; ++i) {
                // A missing or non-continuation byte ends the character there: E3 followed by 'A'
                // counts 1.
                if (pos + i >= bytes.size() || (static_cast<unsigned char>(bytes[pos + i]) & 0xC0) != 0x80) {
                    n = i;
                    break;
                }
            }
            break;
        default:
            break;
    }
    return n;
}

// Gives the longest prefix of at most maxBytes that ends on a character boundary: UTF-8 "aé" (61
// C3 A9) with maxBytes 2 gives 1.
std::size_t CutLength(std::string_view bytes, std::size_t maxBytes, int codePage) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t n = CharLength(bytes, pos, codePage);
        if (pos + n > maxBytes) break;
        pos += n;
    }
    // A double-byte lead as the last byte can carry pos past the end, so the result is clamped to
    // the size.
    return pos < bytes.size() ? pos : bytes.size();
}

}  // namespace platform
