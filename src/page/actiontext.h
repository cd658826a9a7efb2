#pragma once
// The pieces of the action-text language that need no page: the marked text that keeps substituted
// values literal, splitting into statements and actions, the string functions, substitution of value
// references, and the integer expressions of conditions and arithmetic values.
//
// Every scan here looks at the author's text only: a byte that came from a substituted value is
// never a separator, operator, brace, quote or word, and the trail byte of a double-byte character
// of the program's code page (0x5C, 0x7B, 0x7D ...) is never one either.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "page/valueref.h"

namespace pageaction {

constexpr std::size_t kActionTextBytes = 2048;
constexpr std::size_t kMaxStatements = 500;
constexpr std::size_t kMaxActions = 500;

// A text in the program's code page whose bytes know whether they are literal (from a value).
class MarkedText {
  public:
    MarkedText() = default;
    // The author's text: nothing in it is literal.
    explicit MarkedText(std::string_view text);
    static MarkedText Literal(std::string_view value);

    void AppendText(std::string_view text);
    void AppendLiteral(std::string_view value);
    void Append(const MarkedText& other);

    const std::string& Text() const { return text_; }
    std::size_t Size() const { return text_.size(); }
    bool Empty() const { return text_.empty(); }
    char At(std::size_t pos) const { return text_[pos]; }
    bool Literal(std::size_t pos) const { return (flags_[pos] & kLiteral) != 0; }
    bool HasLiteral() const;
    // True where the author wrote `c` at the start of a character.
    bool Syntax(std::size_t pos, char c) const {
        return pos < text_.size() && text_[pos] == c && flags_[pos] == 0;
    }
    // `word` written by the author at `pos`, every byte of it syntax.
    bool SyntaxWord(std::size_t pos, std::string_view word) const;
    MarkedText Sub(std::size_t pos, std::size_t count = std::string::npos) const;
    // Drops blanks at both ends that the author wrote.
    MarkedText Trimmed() const;
    // Cuts at `bytes`, never inside a character.
    void Cut(std::size_t bytes);

  private:
    static constexpr std::uint8_t kLiteral = 1;
    static constexpr std::uint8_t kTrail = 2;
    std::string text_;
    std::vector<std::uint8_t> flags_;
};

// Position of the ")" / "}" that closes the opener at `open`, or npos.
std::size_t MatchingClose(const MarkedText& text, std::size_t open, char opener, char closer);
// Position of the "(" / "{" that the closer at `close` ends, scanning backwards, or npos.
std::size_t MatchingOpen(const MarkedText& text, std::size_t close, char opener, char closer);
// Pieces of `text` cut at `separator` outside parentheses and braces; at most `maximum` pieces (the
// last one keeps the rest).
std::vector<MarkedText> SplitTopLevel(const MarkedText& text, char separator, std::size_t maximum);

// The integer expression of a condition: && and ||, comparisons, + and -, * and /, !, parentheses;
// operators of equal rank group to the left; a sign after an operator or "(" is unary; division by 0
// gives 0; text that is not a number reads as 0.
int EvaluateCondition(std::string_view text);
int EvaluateCondition(const MarkedText& text);
// The same without &&, ||, comparisons and !.
int EvaluateArithmetic(std::string_view text);
int EvaluateArithmetic(const MarkedText& text);
// Decimal integer at the start of a text (blanks and a sign allowed); 0 when there is none; clamped.
int ReadNumber(std::string_view text);

// Replaces each call of strcat(, strcmp(, strstart(, strend( and file.exist( by its result (literal).
MarkedText SubstituteFunctions(const MarkedText& text, const ReferenceScope* scope);
// Each "{...}" of the author's text replaced by its value (literal); see SubstituteValues.
MarkedText SubstituteMarked(const MarkedText& text, bool numeric, const ReferenceScope* scope);
// A value "{...}" whose inside holds + - * / (and no "=sys:") is an arithmetic expression.
bool IsArithmeticValue(const MarkedText& value);
// The decimal result of an arithmetic value "{...}".
std::string EvaluateArithmeticValue(const MarkedText& value, const ReferenceScope* scope);

// The statements of an action text (at most kMaxStatements), cut at ";" outside parentheses and braces.
std::vector<MarkedText> SplitStatements(const MarkedText& text);

// The words of the events (index = event number); "docheck" and "onload" both belong to event 0.
std::string_view EventWord(int event);
// Each word of `event` becomes "1"; words of other events stay (and read as 0).
MarkedText ReplaceEventWords(const MarkedText& text, int event);
// Replaces every `word` the author wrote by `value`.
MarkedText ReplaceWord(const MarkedText& text, std::string_view word, std::string_view value);

}  // namespace pageaction
