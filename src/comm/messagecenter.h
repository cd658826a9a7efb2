#pragma once
// Message centre: the user-visible texts behind the program's 32-bit result codes, in four languages.
// Every text comes back as UTF-8 in a std::string of its own (no shared buffer), so any thread may call
// and keep the result. A table entry is never used as a printf format: placeholders are replaced here.

#include <cstdint>
#include <string>
#include <vector>

namespace comm {

enum class MessageLanguage { SimplifiedChinese = 0, TraditionalChinese = 1, Japanese = 2, English = 3 };

// Language of a language class: 0 simplified Chinese, 1 traditional Chinese, 2 Japanese, else English.
MessageLanguage MessageLanguageOf(int languageClass);
// Language of the program's language class as it stands now (tovik::LanguageClass()).
MessageLanguage CurrentMessageLanguage();

// Codes outside this range show entry 1 (and are reported on the debug output).
constexpr std::uint32_t kFirstMessageCode = 0x10000;
constexpr std::uint32_t kLastMessageCode = 0x53FFFF;

// Table index of a code: the upper 16 bits, or 1 outside [kFirstMessageCode, kLastMessageCode].
unsigned MessageIndex(std::uint32_t code);

// The entry of `code` in UTF-8; empty for entries without text. Without `withCode` the entry is
// copied as it stands. With `withCode` the first placeholder receives the whole code: upper-case
// hexadecimal for %X and %s, lower-case for %x, decimal for %d, %i and %u; "%%" gives "%"; any
// further placeholder stays as written; an entry without placeholder is unchanged.
std::string GetMessageText(std::uint32_t code, bool withCode);
std::string GetMessageText(std::uint32_t code, bool withCode, MessageLanguage language);

// The entry of `code` with its placeholders (%s, %d, %i, %u, %x, %X) replaced in order by `values`,
// which are inserted as they are and never read again as a format; placeholders beyond the values
// stay as written, surplus values are ignored, "%%" gives "%". For entries such as the batch notices.
std::string FormatMessageText(std::uint32_t code, const std::vector<std::string>& values);
std::string FormatMessageText(std::uint32_t code, const std::vector<std::string>& values,
                              MessageLanguage language);

}  // namespace comm
