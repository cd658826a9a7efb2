#pragma once
// Text in the terminal code pages (932, 936, 950, 1252, 28591, 65001) through glibc iconv.
// Multibyte texts are std::string bytes in a code page; wide texts are QString.

#include <QString>
#include <string>
#include <string_view>

namespace platform {

enum : int { CP_UTF8 = 65001 };

// iconv's name for a code page, or nullptr when it is not one we carry.
const char* IconvName(int codePage);
bool IsSupportedCodePage(int codePage);

// Bytes that cannot be read become U+FFFD; an unsupported code page reads as UTF-8.
QString DecodeText(std::string_view bytes, int codePage);
// Characters the code page lacks become '?'; an unsupported code page writes UTF-8.
std::string EncodeText(const QString& text, int codePage);

// Number of bytes in the code-page character that starts at `bytes[pos]` (1..4).
std::size_t CharLength(std::string_view bytes, std::size_t pos, int codePage);
// The longest prefix of `bytes` of at most `maxBytes` that does not end inside a character.
std::size_t CutLength(std::string_view bytes, std::size_t maxBytes, int codePage);
inline std::string CutText(std::string_view bytes, std::size_t maxBytes, int codePage) {
    return std::string(bytes.substr(0, CutLength(bytes, maxBytes, codePage)));
}

}  // namespace platform
