/*
 * Implements the page-free parts of the action-text language on MarkedText, a byte string whose
 * parallel flag vector marks bytes that came from substituted values and trail bytes of
 * double-byte characters. Every scanner here (brace and parenthesis matching, top-level splitting,
 * function and word search, the expression evaluator) tests characters through Syntax or
 * SyntaxWord, so flagged bytes never act as syntax. Function calls are replaced right to left and
 * "{...}" references are resolved through ResolveValue; both insert their results as literal bytes
 * and cut the text back to kValueBytes. Conditions and arithmetic values go through the recursive
 * Evaluator, which splits a range at its rightmost lowest-rank operator outside parentheses and
 * wraps results to 32 bits.
 */
#include "page/actiontext.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "platform/codepage.h"
#include "platform/safepath.h"

namespace pageaction {
namespace {

// Only these four ASCII blanks count; callers that walk a MarkedText also require the byte to be
// non-literal, so blanks inside a value stay content.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Expressions deeper than this read as 0 (texts are short, so only hostile ones get there).
constexpr int kMaxDepth = 4096;

// 32-bit results wrap as the terminal's integers do, without undefined behaviour.
int wrap(std::int64_t value) {
    // Keeps the low 32 bits: 2147483647 + 1 is 2147483648 in 64 bits and comes back as
    // -2147483648.
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Evaluates a half-open byte range of a MarkedText by trying the operator ranks in order, lowest
// first, and splitting at the rightmost match outside parentheses, so equal ranks group to the
// left: "1-2-3" is (1-2)-3 = -4.
class Evaluator {
  public:
    // Keeps a reference to the text, so the text must outlive the evaluator; `logical` enables the
    // &&/||, comparison and "!" steps.
    Evaluator(const MarkedText& text, bool logical) : t_(text), logical_(logical) {}

    int Eval(std::size_t b, std::size_t e, int depth) {
        if (depth > kMaxDepth || b >= e) return 0;
        std::size_t at = 0;
        if (logical_) {
            // 1. The rightmost && or || at depth 0.
            if (findRight(b, e, &at, [&](std::size_t i) {
                    // The match is the second character of the pair, and && and || share one rank:
                    // "1 || 0 && 0" is (1 || 0) && 0 = 0.
                    return i > b && ((t_.Syntax(i, '&') && t_.Syntax(i - 1, '&')) ||
                                     (t_.Syntax(i, '|') && t_.Syntax(i - 1, '|')));
                })) {
                // at - 1 is the first character of the pair, so the left range ends before both.
                const int left = Eval(b, at - 1, depth + 1);
                const int right = Eval(at + 1, e, depth + 1);
                return t_.At(at) == '&' ? (left && right) : (left || right);
            }
            // 2. The rightmost comparison at depth 0; "<=" and the like by the character before "=".
            if (findRight(b, e, &at, [&](std::size_t i) {
                    // Scanning from the right meets the "=" of "<=" before its "<", so "3<=4"
                    // matches at the "=" and is handled as one operator.
                    if (t_.Syntax(i, '<') || t_.Syntax(i, '>')) return true;
                    return t_.Syntax(i, '=') && i > b &&
                           (t_.Syntax(i - 1, '=') || t_.Syntax(i - 1, '!') || t_.Syntax(i - 1, '<') ||
                            t_.Syntax(i - 1, '>'));
                })) {
                // For a two-character operator start moves to its first character so the left
                // operand ends before it.
                std::size_t start = at;
                std::string op(1, t_.At(at));
                if (t_.At(at) == '=') {
                    start = at - 1;
                    op = std::string(1, t_.At(start)) + "=";
                }
                const int left = Eval(b, start, depth + 1);
                const int right = Eval(at + 1, e, depth + 1);
                if (op == "<") return left < right;
                if (op == ">") return left > right;
                if (op == "<=") return left <= right;
                if (op == ">=") return left >= right;
                if (op == "==") return left == right;
                // Only "!=" is left: "=" is matched only after "=", "!", "<" or ">".
                return left != right;
            }
        }
        // 3. The rightmost binary + or - at depth 0; a sign after an operator or "(" is unary.
        if (findRight(b, e, &at, [&](std::size_t i) {
                // In "2*-3" the "-" follows "*" and is unary, so step 4 splits at "*" and gives 2
                // * -3 = -6.
                return (t_.Syntax(i, '+') || t_.Syntax(i, '-')) && !unaryAt(b, i);
            })) {
            // Operands are widened to 64 bits so the sum or difference is exact before wrap cuts
            // it to 32 bits.
            const std::int64_t left = Eval(b, at, depth + 1);
            const std::int64_t right = Eval(at + 1, e, depth + 1);
            return wrap(t_.At(at) == '+' ? left + right : left - right);
        }
        // 4. The rightmost * or / at depth 0.
        if (findRight(b, e, &at, [&](std::size_t i) { return t_.Syntax(i, '*') || t_.Syntax(i, '/'); })) {
            const std::int64_t left = Eval(b, at, depth + 1);
            const std::int64_t right = Eval(at + 1, e, depth + 1);
            if (t_.At(at) == '*') return wrap(left * right);
            // A zero divisor gives 0; -2147483648 / -1 is computed in 64 bits as 2147483648 and
            // wraps back to -2147483648.
            return right == 0 ? 0 : wrap(left / right);
        }
        // A leading sign applies to the rest.
        const std::size_t first = firstNonBlank(b, e);
        // Reached only when no binary operator remains, so "-2*3" was already split at "*"; "- -5"
        // gives -(-5) = 5.
        if (first < e && (t_.Syntax(first, '+') || t_.Syntax(first, '-'))) {
            const std::int64_t rest = Eval(first + 1, e, depth + 1);
            return wrap(t_.At(first) == '-' ? -rest : rest);
        }
        // 5. A "!" at depth 0 negates the rest.
        if (logical_ && findLeft(b, e, &at, [&](std::size_t i) { return t_.Syntax(i, '!'); }))
            return !Eval(at + 1, e, depth + 1);
        // 6. Parentheses, else a number.
        std::size_t last = e;
        while (last > first && isBlank(t_.At(last - 1)) && !t_.Literal(last - 1)) --last;
        // A range that begins with an author "(" and ends with an author ")" drops both and
        // evaluates what lies between.
        if (first < last && t_.Syntax(first, '(') && t_.Syntax(last - 1, ')') && last - first >= 2)
            return Eval(first + 1, last - 1, depth + 1);
        if (first >= last) return 0;
        // ReadNumber reads the leading decimal digits: "12ab" is 12, "x" is 0; bytes from values
        // are read like any other.
        return ReadNumber(std::string_view(t_.Text()).substr(first, last - first));
    }

  private:
    // Scans [b, e) from the right at parenthesis depth 0 for a position that `match` accepts.
    template <typename Match>
    bool findRight(std::size_t b, std::size_t e, std::size_t* at, Match match) const {
        // Scanning backwards, a ")" raises the depth and a "(" lowers it; parentheses themselves
        // are never offered to `match`.
        int depth = 0;
        for (std::size_t i = e; i-- > b;) {
            if (t_.Syntax(i, ')')) {
                ++depth;
            } else if (t_.Syntax(i, '(')) {
                --depth;
            } else if (depth == 0 && match(i)) {
                *at = i;
                return true;
            }
        }
        return false;
    }

    // The mirror of findRight, used for "!" so the leftmost one negates everything after it.
    template <typename Match>
    bool findLeft(std::size_t b, std::size_t e, std::size_t* at, Match match) const {
        int depth = 0;
        for (std::size_t i = b; i < e; ++i) {
            if (t_.Syntax(i, '(')) {
                ++depth;
            } else if (t_.Syntax(i, ')')) {
                --depth;
            } else if (depth == 0 && match(i)) {
                *at = i;
                return true;
            }
        }
        return false;
    }

    // Skips only author blanks; a literal blank is taken as the start of the operand.
    std::size_t firstNonBlank(std::size_t b, std::size_t e) const {
        while (b < e && isBlank(t_.At(b)) && !t_.Literal(b)) ++b;
        return b;
    }

    // A sign is unary when nothing but an operator or "(" comes before it.
    bool unaryAt(std::size_t b, std::size_t i) const {
        // A value byte before the sign counts as an operand, so after "{a}" substitution "5-3"
        // still subtracts.
        std::size_t p = i;
        while (p > b && isBlank(t_.At(p - 1)) && !t_.Literal(p - 1)) --p;
        if (p == b) return true;
        const std::size_t prev = p - 1;
        if (t_.Literal(prev)) return false;
        return std::string_view("+-*/!<>=&|(").find(t_.At(prev)) != std::string_view::npos;
    }

    const MarkedText& t_;
    bool logical_;
};

// The argument of a string function: a reference "{...}" is resolved, quotes come off.
std::string functionArgument(const MarkedText& raw, const ReferenceScope* scope) {
    // The argument is trimmed of author blanks and cut to kReferenceBytes on a character boundary
    // before it is inspected.
    MarkedText arg = raw.Trimmed();
    if (arg.Size() > kReferenceBytes) arg.Cut(kReferenceBytes);
    const std::size_t n = arg.Size();
    // The whole argument must be one author-written brace pair, e.g. "{name}", for it to be
    // resolved as a reference.
    if (n >= 2 && arg.Syntax(0, '{') && MatchingClose(arg, 0, '{', '}') == n - 1) {
        if (arg.HasLiteral()) return {};  // a reference is never made of values
        return ResolveValue(std::string_view(arg.Text()).substr(1, n - 2), scope);
    }
    // Only author-written quotes are removed; quotes that came from a value stay part of the text.
    if (n >= 2 && arg.Syntax(0, '"') && arg.Syntax(n - 1, '"')) return arg.Text().substr(1, n - 2);
    // Otherwise the text is used as it stands, including literal results of inner calls already
    // substituted.
    return arg.Text();
}

bool fileExists(const std::string& path) {
    // Without shared data, or when ResolveInside rejects the path under the cache folder, the file
    // counts as absent; otherwise existence means fopen for reading succeeds.
    SharedData* shared = SharedData::Instance();
    if (!shared) return false;
    const platform::SafePath safe = platform::ResolveInside(shared->CacheFolder(), path);
    if (!safe.ok) return false;
    std::FILE* file = std::fopen(safe.path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// The name includes "(" so a bare word such as "strcat" is not taken as a call.
struct Function {
    std::string_view name;  // with its "("
    enum { Cat, Cmp, Start, End, Exist } which;
};
constexpr std::array<Function, 5> kFunctions = {{{"strcat(", Function::Cat},
                                                 {"strcmp(", Function::Cmp},
                                                 {"strstart(", Function::Start},
                                                 {"strend(", Function::End},
                                                 {"file.exist(", Function::Exist}}};

std::string callFunction(const Function& function, const MarkedText& inside, const ReferenceScope* scope) {
    // At most 64 arguments, the last keeping any further commas; an empty inside still gives one
    // empty argument.
    const std::vector<MarkedText> raw = SplitTopLevel(inside, ',', 64);
    std::vector<std::string> args;
    for (const MarkedText& piece : raw) args.push_back(functionArgument(piece, scope));
    switch (function.which) {
        case Function::Cat: {
            std::string joined;
            for (const std::string& arg : args) joined += arg;
            return joined;
        }
        case Function::Cmp:
            // Anything other than exactly two arguments compares as "0".
            return args.size() == 2 && args[0] == args[1] ? "1" : "0";
        case Function::Start:
            // strstart(abc,ab) gives "1"; when the first argument is shorter than the second, the
            // compared part is shorter and differs, giving "0".
            return args.size() == 2 && args[0].compare(0, args[1].size(), args[1]) == 0 ? "1" : "0";
        case Function::End:
            // The size check comes first so the start position args[0].size() - args[1].size()
            // cannot wrap below zero.
            return args.size() == 2 && args[0].size() >= args[1].size() &&
                           args[0].compare(args[0].size() - args[1].size(), args[1].size(), args[1]) == 0
                       ? "1"
                       : "0";
        case Function::Exist:
            return !args.empty() && !args[0].empty() && fileExists(args[0]) ? "1" : "0";
    }
    return {};
}

}  // namespace

// ---- Marked text ----

MarkedText::MarkedText(std::string_view text) {
    AppendText(text);
}

MarkedText MarkedText::Literal(std::string_view value) {
    MarkedText marked;
    marked.AppendLiteral(value);
    return marked;
}

void MarkedText::AppendText(std::string_view text) {
    // Each character's length comes from the program code page; its first byte gets flag 0 and the
    // rest kTrail, so Syntax never matches a trail byte.
    const int codePage = tovik::ProgramCodePage();
    for (std::size_t pos = 0; pos < text.size();) {
        // A character whose stated length runs past the end keeps only the bytes that exist.
        const std::size_t n = std::min(platform::CharLength(text, pos, codePage), text.size() - pos);
        text_.append(text.substr(pos, n));
        flags_.push_back(0);
        flags_.insert(flags_.end(), n - 1, kTrail);
        pos += n;
    }
}

void MarkedText::AppendLiteral(std::string_view value) {
    text_.append(value);
    // Value bytes get kLiteral only, with no trail marks; Cut finds their character boundaries
    // through the code page instead.
    flags_.insert(flags_.end(), value.size(), kLiteral);
}

void MarkedText::Append(const MarkedText& other) {
    text_ += other.text_;
    flags_.insert(flags_.end(), other.flags_.begin(), other.flags_.end());
}

bool MarkedText::HasLiteral() const {
    return std::any_of(flags_.begin(), flags_.end(), [](std::uint8_t f) { return (f & kLiteral) != 0; });
}

bool MarkedText::SyntaxWord(std::size_t pos, std::string_view word) const {
    // Every byte must have flag 0, so a word broken by a value byte or a trail byte is not
    // matched.
    if (pos + word.size() > text_.size() || text_.compare(pos, word.size(), word) != 0) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (flags_[pos + i] != 0) return false;
    return true;
}

MarkedText MarkedText::Sub(std::size_t pos, std::size_t count) const {
    MarkedText part;
    // A start at or past the end gives an empty text; the count is clamped, keeping text and flags
    // the same length.
    if (pos >= text_.size()) return part;
    count = std::min(count, text_.size() - pos);
    part.text_ = text_.substr(pos, count);
    part.flags_.assign(flags_.begin() + static_cast<long>(pos),
                       flags_.begin() + static_cast<long>(pos + count));
    return part;
}

MarkedText MarkedText::Trimmed() const {
    std::size_t b = 0, e = text_.size();
    while (b < e && flags_[b] == 0 && isBlank(text_[b])) ++b;
    while (e > b && flags_[e - 1] == 0 && isBlank(text_[e - 1])) --e;
    return Sub(b, e - b);
}

void MarkedText::Cut(std::size_t bytes) {
    // First step back over trail bytes to a character's first byte.
    if (bytes >= text_.size()) return;
    // Back to the start of a character: a byte of the author's text that is no trail byte, or any
    // byte of a value (values are cut whole-character by the code page below).
    std::size_t end = bytes;
    while (end > 0 && (flags_[end] & kTrail)) --end;
    // When the cut lands in a value, the run of value bytes up to the cut is measured by CutLength
    // under the program code page, and the end moves to what it returns past the run's start.
    if (flags_[end] & kLiteral) {
        std::size_t start = end;
        while (start > 0 && (flags_[start - 1] & kLiteral)) --start;
        end = start + platform::CutLength(std::string_view(text_).substr(start, end - start), end - start,
                                          tovik::ProgramCodePage());
    }
    // Both vectors shrink together; every other member relies on text_ and flags_ having equal
    // length.
    text_.resize(end);
    flags_.resize(end);
}

// ---- Scanning ----

std::size_t MatchingClose(const MarkedText& text, std::size_t open, char opener, char closer) {
    // Expects the opener at `open`; nested pairs are skipped by depth, and an unbalanced opener
    // gives npos.
    int depth = 0;
    for (std::size_t i = open; i < text.Size(); ++i) {
        if (text.Syntax(i, opener)) {
            ++depth;
        } else if (text.Syntax(i, closer)) {
            if (--depth == 0) return i;
        }
    }
    return std::string::npos;
}

std::size_t MatchingOpen(const MarkedText& text, std::size_t close, char opener, char closer) {
    int depth = 0;
    // Counts i down from close to 0 inclusive without unsigned underflow.
    for (std::size_t i = close + 1; i-- > 0;) {
        if (text.Syntax(i, closer)) {
            ++depth;
        } else if (text.Syntax(i, opener)) {
            if (--depth == 0) return i;
        }
    }
    return std::string::npos;
}

std::vector<MarkedText> SplitTopLevel(const MarkedText& text, char separator, std::size_t maximum) {
    std::vector<MarkedText> pieces;
    // A maximum of 0 gives no pieces; otherwise there is always at least one, possibly empty.
    if (maximum == 0) return pieces;
    int parens = 0, braces = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.Size(); ++i) {
        if (text.Syntax(i, '(')) {
            ++parens;
        } else if (text.Syntax(i, ')')) {
            // Depths are clamped at 0 so a stray closer cannot hide separators that follow it.
            parens = std::max(0, parens - 1);
        } else if (text.Syntax(i, '{')) {
            ++braces;
        } else if (text.Syntax(i, '}')) {
            braces = std::max(0, braces - 1);
        } else if (parens == 0 && braces == 0 && text.Syntax(i, separator) && pieces.size() + 1 < maximum) {
            pieces.push_back(text.Sub(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.Sub(start));
    return pieces;
}

std::vector<MarkedText> SplitStatements(const MarkedText& text) {
    // An empty text has no statements, not one empty statement as SplitTopLevel would give.
    if (text.Empty()) return {};
    return SplitTopLevel(text, ';', kMaxStatements);
}

// ---- Expressions ----

int ReadNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Saturating at 2147483648 lets "-2147483648" read exactly and keeps long digit runs from
        // overflowing.
        if (value > std::int64_t{INT_MAX} + 1) value = std::int64_t{INT_MAX} + 1;
    }
    if (negative) value = -value;
    // "99999999999" saturates and clamps to 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

int EvaluateCondition(const MarkedText& text) {
    return Evaluator(text, true).Eval(0, text.Size(), 0);
}

int EvaluateCondition(std::string_view text) {
    return EvaluateCondition(MarkedText(text));
}

int EvaluateArithmetic(const MarkedText& text) {
    return Evaluator(text, false).Eval(0, text.Size(), 0);
}

int EvaluateArithmetic(std::string_view text) {
    return EvaluateArithmetic(MarkedText(text));
}

// ---- Functions and references ----

MarkedText SubstituteFunctions(const MarkedText& input, const ReferenceScope* scope) {
    MarkedText text = input;
    // The rightmost call first: its arguments hold no further call, and an outer call then sees the
    // inner result as a literal argument.
    std::size_t from = text.Size();
    // `from` bounds the search: each round looks for the rightmost call starting before it.
    while (from > 0) {
        std::size_t best = std::string::npos;
        const Function* found = nullptr;
        for (const Function& function : kFunctions) {
            // Each function keeps only its rightmost occurrence below `from`; the rightmost across
            // all functions wins.
            for (std::size_t i = std::min(from, text.Size()); i-- > 0;) {
                if (text.SyntaxWord(i, function.name)) {
                    if (best == std::string::npos || i > best) {
                        best = i;
                        found = &function;
                    }
                    break;
                }
            }
        }
        if (!found) break;
        // The position of the call's "(", the last character of its name.
        const std::size_t open = best + found->name.size() - 1;
        const std::size_t close = MatchingClose(text, open, '(', ')');
        if (close == std::string::npos) {
            // The unclosed call is left as written and the search continues to its left.
            from = best;  // an unclosed call stays as written
            continue;
        }
        const std::string result = callFunction(*found, text.Sub(open + 1, close - open - 1), scope);
        MarkedText next = text.Sub(0, best);
        // The result goes in as literal text: strcat(x,strcmp(a,a)) first becomes strcat(x,1) and
        // then "x1".
        next.AppendLiteral(result);
        next.Append(text.Sub(close + 1));
        if (next.Size() > kValueBytes) next.Cut(kValueBytes);
        text = std::move(next);
        // The text right of the call is already done, so the next round searches left of it only.
        from = std::min(best, text.Size());
    }
    return text;
}

MarkedText SubstituteMarked(const MarkedText& text, bool numeric, const ReferenceScope* scope) {
    MarkedText out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.Size(); ++i) {
        if (!text.Syntax(i, '{')) continue;
        const std::size_t close = MatchingClose(text, i, '{', '}');
        // An unmatched "{" ends substitution; the rest is copied unchanged.
        if (close == std::string::npos) break;
        out.Append(text.Sub(copied, i - copied));
        MarkedText inside = text.Sub(i + 1, close - i - 1);
        if (inside.Size() > kReferenceBytes) inside.Cut(kReferenceBytes);
        // A reference is the author's: one that values would spell is no reference.
        std::string value = inside.HasLiteral() ? std::string() : ResolveValue(inside.Text(), scope);
        if (numeric) {
            // An empty value reads as 0 and each value becomes one parenthesised operand, so
            // "{x}+1" with x empty evaluates as (0)+1 = 1.
            if (value.empty()) value = "0";
            out.AppendText("(");
            out.AppendLiteral(value);
            out.AppendText(")");
        } else {
            out.AppendLiteral(value);
        }
        copied = close + 1;
        i = close;
    }
    out.Append(text.Sub(copied));
    // The result may exceed kValueBytes after substitution; it is cut on a character boundary.
    if (out.Size() > kValueBytes) out.Cut(kValueBytes);
    return out;
}

bool IsArithmeticValue(const MarkedText& value) {
    const std::size_t n = value.Size();
    // The value must be exactly one author brace pair: "{a+1}" qualifies, "{a}+{b}" does not
    // because the first "{" closes early.
    if (n < 2 || !value.Syntax(0, '{') || MatchingClose(value, 0, '{', '}') != n - 1) return false;
    // This search reads the plain text, so "=sys:" coming from a value bytes also excludes it.
    if (value.Text().find("=sys:") != std::string::npos) return false;
    for (std::size_t i = 1; i + 1 < n; ++i)
        if (value.Syntax(i, '+') || value.Syntax(i, '-') || value.Syntax(i, '*') || value.Syntax(i, '/'))
            return true;
    return false;
}

std::string EvaluateArithmeticValue(const MarkedText& value, const ReferenceScope* scope) {
    // Drops the outer braces; "{{n}*2}" with n = 21 becomes "(21)*2" and gives "42".
    const MarkedText inside = value.Sub(1, value.Size() >= 2 ? value.Size() - 2 : 0);
    return std::to_string(EvaluateArithmetic(SubstituteMarked(inside, true, scope)));
}

// ---- Event words ----

std::string_view EventWord(int event) {
    static constexpr std::array<std::string_view, 14> kWords = {
        "onload",  "onfocus", "onblur",     "isempty",  "notempty", "onchecked",      "offchecked",
        "onclick", "onenter", "onfinished", "onverify", "onerror",  "onselectchange", "onkeyup"};
    // An event outside the 14 words gives an empty word, which ReplaceWord leaves without effect.
    return event >= 0 && event < static_cast<int>(kWords.size()) ? kWords[static_cast<std::size_t>(event)]
                                                                 : std::string_view();
}

MarkedText ReplaceWord(const MarkedText& text, std::string_view word, std::string_view value) {
    if (word.empty()) return text;
    MarkedText out;
    std::size_t copied = 0;
    // Matches are found anywhere the author wrote the word, with no check of the bytes around
    // them; i jumps past each replacement so matches never overlap.
    for (std::size_t i = 0; i + word.size() <= text.Size(); ++i) {
        if (!text.SyntaxWord(i, word)) continue;
        out.Append(text.Sub(copied, i - copied));
        out.AppendLiteral(value);
        copied = i + word.size();
        i = copied - 1;
    }
    out.Append(text.Sub(copied));
    return out;
}

MarkedText ReplaceEventWords(const MarkedText& text, int event) {
    // Index 0 of the word table is "onload", so event 0 replaces "docheck" as well here.
    if (event == 0) return ReplaceWord(ReplaceWord(text, "docheck", "1"), "onload", "1");
    return ReplaceWord(text, EventWord(event), "1");
}

}  // namespace pageaction
