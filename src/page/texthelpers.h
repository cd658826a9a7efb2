#pragma once
// Text helpers used across the program: copies and conversions with byte limits in the program's
// code page, splitting, URL encoding, colours, shortcut characters, date and time references.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// The program's code page, used by every multibyte <-> wide conversion.
int ProgramCodePage();
void SetProgramCodePage(int codePage);

// Language class of the system language: 0 Chinese (simplified), 1 Chinese (traditional,
// Taiwan), 2 Japanese, 3 anything else. The override (>= 0) is for tests; -1 removes it.
int LanguageClass();
void OverrideLanguageClass(int languageClass);

// Copies at most `length` bytes (-1: all of it) into a buffer of `capacity` bytes including the
// terminator: the result is never longer than capacity - 1 and never ends inside a character.
std::string CopyText(std::string_view source, long length, std::size_t capacity);

// Multibyte text in the program's code page to wide text; empty when the result (with its
// terminator) would not fit `capacity` characters.
QString ToWide(std::string_view source, std::size_t capacity);
// Wide text to the program's code page; empty when the result would not fit `capacity` bytes.
std::string ToMultibyte(const QString& source, std::size_t capacity);

// Pieces of `text` cut at each `separator` (empty pieces kept), at most `maximum`. An empty text
// gives none. With separator '#' and a text "x#n" where n is a number, the pieces are n copies of x.
std::vector<std::string> Split(std::string_view text, char separator, std::size_t maximum);

// Percent-encodes the reserved characters (upper-case hex); with `encodeControl` also bytes below
// 0x20 and above 0x7E (lower-case hex). `capacity` counts the terminator; an escape that does not
// fit is dropped whole. Capacity 0 is a caller error (reported as 0x16022B) and gives "".
std::string UrlEncode(std::string_view source, std::size_t capacity, bool encodeControl);
constexpr std::uint32_t kUrlEncodeArgumentError = 0x16022B;

// Colours are 0x00BBGGRR; kUnsetColour means "not set, the page's default applies".
constexpr std::uint32_t kUnsetColour = 0xFF000000u;
// 1 to 6 hexadecimal digits RRGGBB; anything else is unset.
std::uint32_t ParseColour(std::string_view text);
// One of the 140 web colour names of the X11 list, any case; unknown names are unset.
std::uint32_t ParseColourName(std::string_view name);
// A configured colour: "#" and 1 to 6 hexadecimal digits, or a colour name; else unset.
std::uint32_t ParseConfigColour(std::string_view text);

// Shortcut character of a virtual-key code; 0 = none, 0xFFFF for codes above 255.
std::uint16_t TranslateKey(std::uint32_t virtualKey);

// The text after "DATE" / "TIME" of a system value reference, formatted for `now`.
std::string FormatDate(std::string_view reference, const QDateTime& now);
std::string FormatTime(std::string_view reference, const QDateTime& now);

// True for addresses on a private or loopback network ("127.", "10.", "192.168.", "169.254.").
bool IsLocalAddress(std::string_view address);

// A UTF-8 text as a quoted JSON string.
std::string QuoteJson(std::string_view utf8);

}  // namespace tovik
