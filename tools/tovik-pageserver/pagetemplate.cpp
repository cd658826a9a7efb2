/*
 * Fills page templates in which "${...}" placeholders name request parameters, fields of stored
 * submissions, or list and count directives. tokenize turns the source into text, value, each,
 * else, end and count tokens and checks that the blocks pair up, reporting a line and column on
 * failure. renderRange then walks the tokens. It takes values from the request, or from each
 * submission that the context's newest callback returns, and numbers from its count callback.
 * Every value is passed through the terminal's code page, shaped by its modifiers in order, and
 * XML-escaped.
 */
#include "pagetemplate.h"

#include <QString>
#include <QVector>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace pageserver {
namespace {

// kMaxWidth bounds the width of left, right and max modifiers; kMaxLimit bounds the number of
// entries an ${#each} may ask for.
constexpr int kMaxWidth = 4096;
constexpr std::size_t kMaxLimit = 100000;

// kind defaults to kUrl because parsePlaceholder only assigns a kind when the text is not "url";
// width stays 0 for url.
struct Modifier {
    enum Kind { kLeft, kRight, kMax, kUrl } kind = kUrl;
    int width = 0;
};

// limit 0 means no number was given in ${#each}; offset is the position of the "$", kept only for
// error reports.
struct Token {
    enum Kind { kText, kValue, kEach, kElse, kEnd, kCount } kind = kText;
    std::string text;  // literal text, parameter name or form
    std::vector<Modifier> modifiers;
    std::size_t limit = 0;
    bool mine = false;
    std::size_t offset = 0;
};

bool fail(TemplateError* error, const std::string& source, std::size_t offset, const std::string& message) {
    error->line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset && i < source.size(); ++i) {
        if (source[i] == '\n') {
            ++error->line;
            lineStart = i + 1;
        }
    }
    error->column = static_cast<int>(offset - lineStart) + 1;
    error->message = message;
    return false;
}

// Only spaces and tabs are trimmed; a text of nothing but blanks becomes empty.
std::string trim(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// When the last word runs to the end, pos becomes npos, and find_first_not_of from npos returns
// npos, which ends the loop.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
        const std::size_t end = text.find_first_of(" \t", pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end;
    }
    return out;
}

// Letters, digits, "_", "." and "-", and any non-ASCII character.
bool isName(const std::string& name) {
    // Checks byte by byte, so every byte of a multi-byte UTF-8 character passes through the c >=
    // 0x80 test; the 100-byte cap counts bytes, not characters.
    if (name.empty() || name.size() > 100) return false;
    for (unsigned char c : name)
        if (!(c >= 0x80 || std::isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
    return true;
}

// At most 9 digits keeps strtol within long on every platform. Signs and blanks are refused, and
// the range is inclusive: "0" against low 1 fails.
bool number(const std::string& text, long low, long high, long* value) {
    if (text.empty() || text.size() > 9) return false;
    for (unsigned char c : text)
        if (!std::isdigit(c)) return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return *value >= low && *value <= high;
}

// Reads what stands between "${" and "}".
bool parsePlaceholder(const std::string& inner, Token* token, std::string* problem) {
    if (inner.empty()) {
        *problem = "empty placeholder ${}";
        return false;
    }
    if (inner[0] == '#') {
        const std::vector<std::string> w = words(inner.substr(1));
        const std::string word = w.empty() ? std::string() : w[0];
        // After the form name, the optional words may come in either order, each at most once, and
        // only each takes a number. "#each orders 10 mine" gives kEach, text "orders", limit 10
        // and mine. A second "mine" or a second number falls through to the error.
        if (word == "each" || word == "count") {
            const bool each = word == "each";
            const char* expected =
                each ? "expected ${#each FORM [N] [mine]}" : "expected ${#count FORM [mine]}";
            if (w.size() < 2 || !isName(w[1])) {
                *problem = expected;
                return false;
            }
            token->kind = each ? Token::kEach : Token::kCount;
            token->text = w[1];
            for (std::size_t i = 2; i < w.size(); ++i) {
                long limit = 0;
                if (w[i] == "mine" && !token->mine) {
                    token->mine = true;
                } else if (each && !token->limit && std::isdigit(static_cast<unsigned char>(w[i][0]))) {
                    if (!number(w[i], 1, static_cast<long>(kMaxLimit), &limit)) {
                        *problem = "the most entries of ${#each} must be a number from 1 to 100000, not \"" +
                                   w[i] + "\"";
                        return false;
                    }
                    token->limit = static_cast<std::size_t>(limit);
                } else {
                    *problem = expected;
                    return false;
                }
            }
            return true;
        }
        // else and end accept no further words.
        if ((word == "else" || word == "end") && w.size() == 1) {
            token->kind = word == "else" ? Token::kElse : Token::kEnd;
            return true;
        }
        *problem = "unknown directive ${" + inner + "} (each, else, end, count)";
        return false;
    }
    // The name is whatever stands before the first "|"; each later "|" starts a modifier. "name |
    // left:10 | url" gives name "name", then kLeft 10, then kUrl, applied in that order by render.
    std::size_t bar = inner.find('|');
    token->kind = Token::kValue;
    token->text = trim(inner.substr(0, bar));
    const bool special = token->text == "@n" || token->text == "@time";
    if (!special && !isName(token->text)) {
        *problem = "\"" + token->text + "\" is not a parameter name (letters, digits, _ . -) nor @n or @time";
        return false;
    }
    // A trailing or doubled "|" leaves an empty modifier text, which is reported as an unknown
    // modifier.
    while (bar != std::string::npos) {
        const std::size_t next = inner.find('|', bar + 1);
        const std::string text =
            trim(inner.substr(bar + 1, next == std::string::npos ? next : next - bar - 1));
        bar = next;
        Modifier modifier;
        if (text != "url") {
            const std::size_t colon = text.find(':');
            const std::string kind = text.substr(0, colon);
            long width = 0;
            if (kind == "left")
                modifier.kind = Modifier::kLeft;
            else if (kind == "right")
                modifier.kind = Modifier::kRight;
            else if (kind == "max")
                modifier.kind = Modifier::kMax;
            else {
                *problem = "unknown modifier \"" + text + "\" (url, left:W, right:W, max:W)";
                return false;
            }
            // number refuses an empty text, so both "left:" and a bare "left" are errors.
            if (colon == std::string::npos || !number(text.substr(colon + 1), 1, kMaxWidth, &width)) {
                *problem = "modifier \"" + text + "\" needs a width from 1 to 4096, as in " + kind + ":10";
                return false;
            }
            modifier.width = static_cast<int>(width);
        }
        token->modifiers.push_back(modifier);
    }
    return true;
}

// Scans from one "$" to the next. Literal text between placeholders, including escaped "${" and
// lone "$", is gathered into one text token by flush.
bool tokenize(const std::string& source, std::vector<Token>* tokens, TemplateError* error) {
    std::string literal;
    // flush runs before each placeholder and once at the end, so adjacent literal pieces never
    // become separate tokens.
    auto flush = [&] {
        if (literal.empty()) return;
        Token t;
        t.text = std::move(literal);
        tokens->push_back(std::move(t));
        literal.clear();
    };
    std::size_t pos = 0;
    while (pos < source.size()) {
        const std::size_t dollar = source.find('$', pos);
        if (dollar == std::string::npos) {
            literal.append(source, pos, std::string::npos);
            break;
        }
        literal.append(source, pos, dollar - pos);
        // This test must come before the "${" test. At "$${" the two-character compare fails on
        // the second "$", so without it a "$" would be emitted and the following "${" read as a
        // placeholder.
        if (source.compare(dollar, 3, "$${") == 0) {  // a literal "${"
            literal += "${";
            pos = dollar + 3;
            continue;
        }
        if (source.compare(dollar, 2, "${") != 0) {
            literal += '$';
            pos = dollar + 1;
            continue;
        }
        flush();
        // A placeholder must close on its own line; a newline met first is an error at the "$".
        const std::size_t close = source.find_first_of("}\n", dollar + 2);
        if (close == std::string::npos || source[close] != '}')
            return fail(error, source, dollar, "placeholder not closed with \"}\" on its line");
        Token token;
        token.offset = dollar;
        std::string problem;
        if (!parsePlaceholder(trim(source.substr(dollar + 2, close - dollar - 2)), &token, &problem))
            return fail(error, source, dollar, problem);
        tokens->push_back(std::move(token));
        pos = close + 1;
    }
    flush();
    // Blocks: ${#each} ... [${#else} ...] ${#end}, not nested.
    const Token* open = nullptr;
    bool sawElse = false;
    for (const Token& t : *tokens) {
        if (t.kind == Token::kEach) {
            if (open) return fail(error, source, t.offset, "${#each} inside ${#each}: lists do not nest");
            open = &t;
            sawElse = false;
        } else if (t.kind == Token::kElse) {
            if (!open || sawElse)
                return fail(error, source, t.offset, "${#else} outside ${#each} or twice in one");
            sawElse = true;
        } else if (t.kind == Token::kEnd) {
            if (!open) return fail(error, source, t.offset, "${#end} without ${#each}");
            open = nullptr;
        }
    }
    if (open) return fail(error, source, open->offset, "${#each " + open->text + "} not closed with ${#end}");
    return true;
}

// Counts Unicode code points through toUcs4, so a surrogate pair is one character. length receives
// the count kept, which the padding uses.
QString cut(const QString& text, int width, int* length) {
    QVector<uint> points = text.toUcs4();
    if (points.size() > width) points.resize(width);
    *length = points.size();
    return QString::fromUcs4(points.constData(), points.size());
}

// Keeps ASCII letters, digits, "-", "_" and "."; every other byte becomes an uppercase %XX, so a
// space becomes "%20".
std::string urlEncode(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

// Escaping comes last so that max, left and right count characters rather than entities. Padding
// uses spaces, so right:4 on "ab" gives "  ab". url encodes the code page bytes, which makes the
// text ASCII before any later modifier.
std::string render(const std::string& value, const std::vector<Modifier>& modifiers, int codePage) {
    // Characters the terminal's code page lacks become "?", as they would on its screen.
    QString text = platform::DecodeText(
        platform::EncodeText(QString::fromUtf8(value.data(), static_cast<int>(value.size())), codePage),
        codePage);
    for (const Modifier& m : modifiers) {
        int length = 0;
        switch (m.kind) {
            case Modifier::kUrl:
                text = QString::fromLatin1(urlEncode(platform::EncodeText(text, codePage)).c_str());
                break;
            case Modifier::kMax:
                text = cut(text, m.width, &length);
                break;
            case Modifier::kLeft:
                text = cut(text, m.width, &length);
                // width - length is never negative because cut keeps at most width characters.
                text += QString(m.width - length, QLatin1Char(' '));
                break;
            case Modifier::kRight:
                text = cut(text, m.width, &length);
                text = QString(m.width - length, QLatin1Char(' ')) + text;
                break;
        }
    }
    return EscapeXml(text.toUtf8().toStdString());
}

// Searches from the back, so the last of repeated names wins; a missing name gives an empty value.
std::string lookup(const Params& params, const std::string& name) {
    for (auto it = params.rbegin(); it != params.rend(); ++it)
        if (it->first == name) return it->second;
    return {};
}

// item is null outside lists; there, values come from context.request, and @n is empty while @time
// is context.now.
void renderRange(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, const Submission* item,
                 const TemplateContext& context, std::string* out) {
    for (std::size_t i = begin; i < end; ++i) {
        const Token& t = tokens[i];
        switch (t.kind) {
            case Token::kText:
                *out += t.text;
                break;
            case Token::kValue: {
                std::string value;
                if (t.text == "@n")
                    value = item ? std::to_string(item->number) : std::string();
                else if (t.text == "@time")
                    value = item ? item->time : context.now;
                else
                    value = lookup(item ? item->params : context.request, t.text);
                *out += render(value, t.modifiers, context.codePage);
                break;
            }
            case Token::kCount:
                *out += std::to_string(context.count ? context.count(t.text, t.mine) : 0);
                break;
            case Token::kEach: {
                // elseAt 0 means no ${#else}: an else always follows an each, so it is never at
                // index 0. With no items and no else, nothing is written.
                std::size_t elseAt = 0, endAt = i + 1;
                for (; tokens[endAt].kind != Token::kEnd; ++endAt)
                    if (tokens[endAt].kind == Token::kElse) elseAt = endAt;
                const std::vector<Submission> items =
                    context.newest ? context.newest(t.text, t.limit, t.mine) : std::vector<Submission>();
                if (items.empty() && elseAt) renderRange(tokens, elseAt + 1, endAt, nullptr, context, out);
                for (const Submission& s : items)
                    renderRange(tokens, i + 1, elseAt ? elseAt : endAt, &s, context, out);
                // Jumps to the ${#end}; the loop's ++i then resumes after the block.
                i = endAt;
                break;
            }
            case Token::kElse:
            case Token::kEnd:
                break;
        }
    }
}

}  // namespace

// The escape "$${" also contains "${", so a source holding only escapes also counts here.
bool HasPlaceholders(const std::string& source) {
    return source.find("${") != std::string::npos;
}

// out is cleared only after tokenizing succeeds, so a failed template leaves it as it was.
bool FillTemplate(const std::string& source, const TemplateContext& context, std::string* out,
                  TemplateError* error) {
    std::vector<Token> tokens;
    if (!tokenize(source, &tokens, error)) return false;
    out->clear();
    renderRange(tokens, 0, tokens.size(), nullptr, context, out);
    return true;
}

// Works on UTF-16 units, so the halves of a surrogate pair pass through unchanged. Tab and newline
// become character references, CR is dropped, and other units below 0x20, as well as 0xFFFE and
// 0xFFFF, become spaces.
std::string EscapeXml(const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8.c_str(), static_cast<int>(utf8.size()));
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&apos;");
                break;
            case '\n':
                out += QLatin1String("&#10;");
                break;
            case '\t':
                out += QLatin1String("&#9;");
                break;
            case '\r':
                break;  // CR LF would end a field of the page stream
            default:
                // Characters XML cannot hold at all.
                if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
                    out += QLatin1Char(' ');
                else
                    out += c;
        }
    }
    return out.toUtf8().toStdString();
}

}  // namespace pageserver
