#pragma once
// The rules an input field applies, apart from its window: which characters its input mode lets
// through, the check digit, the date types, and how structured barcodes (GS1 element strings and
// HIBC supplier labels) split into elements. Pure functions; any thread.

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace inputrules {

// Digits, ASCII, any character, half-width katakana.
using CharClasses = std::array<bool, 4>;
enum ClassIndex : int { kDigits = 0, kAscii = 1, kAny = 2, kKatakana = 3 };

// The classes and the initial input-method mode an input mode gives (bit 7: classes given
// directly in bits 0..3, mode in bits 5..6; otherwise a preset, 10 taken as 6).
CharClasses ClassesFor(std::uint8_t inputMode, std::uint8_t* imeMode);
// Whether a typed character passes the classes.
bool CharAllowed(const CharClasses& classes, char16_t ch);
// Only the digit class is allowed.
inline bool DigitsOnly(const CharClasses& c) {
    return c[kDigits] && !c[kAscii] && !c[kAny] && !c[kKatakana];
}

// The check digit over all but the last character: the remainder of that number divided by 7.
// False when the text is not digits or has no check digit.
bool CheckDigit7Passes(const std::string& text);

// The picture of a date type ("YYYYMMDD", "YY-MM-DD", ...); unknown types give "YYYYMMDD".
const char* DatePicture(int dateType);
// A date given as eight digits shown in a date type; empty when `yyyymmdd` is not eight digits.
std::string ShowDate(const std::string& yyyymmdd, int dateType);
// Whether a text is written as the date type asks (digits and separators where its picture has
// them) with a month of 1..12 and a day that the month has (the year's parts when it has none:
// any month's days); a two-digit year is 20YY.
bool DateTextValid(const std::string& text, int dateType);
// The picture of a date type in Qt's date format letters ("yyyy-MM-dd", ...).
QString QtDateFormat(int dateType);

// One element of a structured barcode: its identifier (GS1 application identifier, or HIBC element
// name) and its data.
using Element = std::pair<std::string, std::string>;
// GS1 element strings written "(AI)value(AI)value...": predefined lengths end elements of the AIs
// that have one (the rest of a longer AI counts in), others end at the next "(". Empty when the
// text is not in that form.
std::vector<Element> ParseGs1(const std::string& text);
// The HIBC check character of `data` (modulo 43 over the character values); 0 for a character
// outside the HIBC set.
char HibcCheckCharacter(const std::string& data);
// A HIBC supplier label (leading "+"): primary data (LIC, ProductNo, UnitofMeasureID) and secondary
// data (HIBCCQtyFlag: the quantity; ExpDateFlag: the date format digit; ExpDateFormat: the expiry
// date as written; LotBatchField; SerialnumberField; Productiondate). Empty when the text is no
// label or its check character is wrong.
std::vector<Element> ParseHibc(const std::string& text);

}  // namespace inputrules
