// The readable page source: an XML tree read with Qt's stream reader, turned into page-stream
// records slot by slot through the layout tables, and written back from a stream the same way.

#include "reader/pagesource.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "page/actiontext.h"
#include "platform/codepage.h"
#include "reader/pagesource_layout.h"

using pagesource::Computed;
using pagesource::Layout;
using pagesource::Slot;
using pagesource::SlotType;

// Formats the error as "file:line:column: message", for example "page.xml:3:7: unknown attribute
// ...".
std::string PageSourceError::Text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

namespace {

// 32 << 20 = 33,554,432 bytes. This limit is checked before the UTF-8 scan.
constexpr int kMaxSourceBytes = 32 << 20;
constexpr std::size_t kMaxStreamBytes = 0x400000 - 1;  // what the page reader's buffer holds
// TreeReader allows at most 16 nested elements, the root counted as the first.
constexpr int kMaxDepth = 16;
// These limits are enforced by Compiler::Record, and its messages quote the same numbers.
constexpr int kMaxOptions = 300;
constexpr int kMaxParts = 10;
constexpr int kMaxItems = 20;
constexpr int kMaxRules = 5;
constexpr int kMaxChecks = 8;
constexpr int kMaxSets = 5;
// 199 * 40000 + 199 * 200 + 199 = 7,999,999 is the largest value whose three base-200 digits each
// fit in 0 to 199, so each stored byte (digit + 1) stays within 1 to 200.
constexpr int kNumber3Max = 199 * 40000 + 199 * 200 + 199;
// The record type written after a group's contents; nest looks for it to find where the group
// ends.
constexpr int kEndGroupType = 37;

std::string quoted(const QString& s) {
    // Texts longer than 40 UTF-16 units are cut to 40 and followed by "...".
    QString shown = s.length() > 40 ? s.left(40) + QStringLiteral("...") : s;
    return "\"" + shown.toStdString() + "\"";
}

// Returns true for an empty string, so callers check the length themselves.
bool isHexText(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Characters an XML 1.0 document can carry.
bool xmlSafe(const QString& s) {
    // Tab, LF and CR are allowed. Other control characters and U+FFFE and U+FFFF are refused, and
    // a surrogate counts only as a high one directly followed by a low one.
    for (int i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == 0x9 || c == 0xA || c == 0xD) continue;
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate()) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Writes two uppercase digits per byte: a byte 0x0A gives "0A".
std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Skips white space anywhere, even between the two digits of a pair: "0 a1B" gives the bytes 0x0A
// and 0x1B. An odd number of digits gives false. On failure `bytes` keeps the pairs read so far.
bool fromHex(const QString& text, std::string* bytes) {
    bytes->clear();
    int high = -1;
    for (QChar ch : text) {
        if (ch.isSpace()) continue;
        const int c = ch.unicode();
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            *bytes += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return high < 0;
}

// Computes a slot's default from the counted children, so that both the compiler and the writer
// omit the value when it equals this default. For example, 300 options give a low byte of 300 &
// 255 = 44 and a high byte of 1. Zero total parts give 255, and zero parts give 1.
int computedValue(Computed c, int options, int totalParts, int items, int parts) {
    switch (c) {
        case Computed::kOptionCountLow:
            return options & 0xFF;
        case Computed::kOptionCountHigh:
            return (options >> 8) & 0xFF;
        case Computed::kVisibleLines:
            return totalParts == 0 ? 255 : std::min(totalParts, 255);
        case Computed::kItemCount:
            return std::min(items, 255);
        case Computed::kPartCount:
            return std::max(1, std::min(parts, 255));
        case Computed::kNone:
            break;
    }
    return 0;
}

// Offset of the first byte that does not belong to a UTF-8 character, or -1.
int firstBadUtf8(const QByteArray& bytes) {
    // Besides malformed and truncated sequences, this also refuses overlong forms (lead bytes C0
    // and C1, and the minimum-value check below), surrogates and code points above 0x10FFFF. E0 80
    // 80 decodes to 0, which is below 0x800, so the offset of E0 is returned.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        const unsigned char c = b[i];
        int extra = 0;
        unsigned int cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return i;
        }
        // Too few bytes are left for the continuation bytes that the lead byte announces.
        if (n - i <= extra) return i;
        for (int k = 1; k <= extra; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return i;
            cp = cp << 6 | (b[i + k] & 0x3F);
        }
        const unsigned int least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += extra + 1;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Words of action texts. The browser reads every word it does not know as 0, so a misspelt event
// ("onclik") makes a statement that never runs: the compiler warns about it.

const std::vector<std::string>& conditionWords() {
    // The list is built once: every event word that EventWord gives until it returns an empty one,
    // with "docheck" placed after the first, then the three check words. The message at the end
    // lists the words in this order.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> all;
        for (int event = 0; !pageaction::EventWord(event).empty(); ++event) {
            all.emplace_back(pageaction::EventWord(event));
            if (event == 0) all.emplace_back("docheck");
        }
        for (const char* w : {"ischecked", "ischeckmax", "ischeck7ok"}) all.emplace_back(w);
        return all;
    }();
    return words;
}

const std::vector<std::string>& functionWords() {
    static const std::vector<std::string> words = {"strcmp", "strstart", "strend", "strcat", "file.exist"};
    return words;
}

// Levenshtein distance computed with a single row: "kitten" and "sitting" are 3 apart.
int editDistance(const std::string& a, const std::string& b) {
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` keeps the previous row's value at j - 1 before the row is overwritten.
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Index of the closer that matches the opener at `open` (nesting counted), or -1.
int matching(const QString& text, int open, QChar opener, QChar closer) {
    // The character at `open` must be the opener, since it starts the count. When the closer never
    // balances it, -1 is returned.
    int depth = 0;
    for (int i = open; i < text.size(); ++i) {
        if (text[i] == opener) ++depth;
        if (text[i] == closer && --depth == 0) return i;
    }
    return -1;
}

// What looks wrong in an action text, one sentence each: words the browser does not know in a
// condition, and statements without their list of actions.
std::vector<std::string> actionTextProblems(const QString& action) {
    // Splits the text at ';' only outside parentheses and braces: "a(b;c);d(e)" gives "a(b;c)" and
    // "d(e)". The counts never go below 0, so a stray closer does not hide later splits.
    std::vector<std::string> problems;
    std::vector<QString> statements;
    int parens = 0, braces = 0, start = 0;
    for (int i = 0; i < action.size(); ++i) {
        const QChar c = action[i];
        if (c == '(') ++parens;
        if (c == ')') parens = std::max(0, parens - 1);
        if (c == '{') ++braces;
        if (c == '}') braces = std::max(0, braces - 1);
        if (c == ';' && parens == 0 && braces == 0) {
            statements.push_back(action.mid(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last ';' also counts as a statement. It is empty when the text ends with
    // ';' and is then skipped.
    statements.push_back(action.mid(start));
    for (const QString& raw : statements) {
        const QString statement = raw.trimmed();
        if (statement.isEmpty()) continue;
        int open = -1;
        // Scans backward for the '(' that matches the final ')'. In "x(y)(z)" the actions are
        // "(z)" and the condition is "x(y)".
        if (statement.endsWith(')')) {
            int depth = 0;
            for (int i = statement.size() - 1; i >= 0; --i) {
                if (statement[i] == ')') ++depth;
                if (statement[i] == '(' && --depth == 0) {
                    open = i;
                    break;
                }
            }
        }
        if (open < 0) {
            problems.push_back("the statement " + quoted(statement) +
                               " has no actions in parentheses (condition(action,...)); the browser stops "
                               "reading the action text there");
            // Statements after the first one without actions are not checked, matching the
            // browser, which stops reading there.
            break;
        }
        const QString condition = statement.left(open);
        for (int i = 0; i < condition.size();) {
            const QChar c = condition[i];
            // Braces and quoted texts are skipped whole; an unclosed one ends the scan of the
            // condition.
            if (c == '{' || c == '"') {
                const int close = c == '{' ? matching(condition, i, '{', '}') : condition.indexOf('"', i + 1);
                i = close < 0 ? condition.size() : close + 1;
                continue;
            }
            // Numbers are skipped together with the letters that follow them, so "0x1F" is not
            // taken as the word "x1F".
            if (c.isDigit()) {
                while (i < condition.size() && condition[i].isLetterOrNumber()) ++i;
                continue;
            }
            if (!c.isLetter() && c != '_') {
                ++i;
                continue;
            }
            const int begin = i;
            // Words may hold '.', so "file.exist" reads as one word.
            while (i < condition.size() &&
                   (condition[i].isLetterOrNumber() || condition[i] == '_' || condition[i] == '.'))
                ++i;
            const std::string word = condition.mid(begin, i - begin).toStdString();
            int next = i;
            while (next < condition.size() && condition[next].isSpace()) ++next;
            const bool call = next < condition.size() && condition[next] == '(';
            const auto& functions = functionWords();
            if (call && std::find(functions.begin(), functions.end(), word) != functions.end()) {
                const int close = matching(condition, next, '(', ')');
                // Only a known function followed by '(' has its arguments skipped; any other word
                // is checked against the lists.
                i = close < 0 ? condition.size() : close + 1;  // the arguments are texts
                continue;
            }
            const auto& words = conditionWords();
            if (std::find(words.begin(), words.end(), word) != words.end()) continue;
            std::string nearest;
            // A suggestion is made only within distance 2. On a tie the first candidate found
            // stays, and condition words come before functions.
            int best = 3;  // at most two letters off
            for (const auto* list : {&words, &functions}) {
                for (const std::string& known : *list) {
                    const int d = editDistance(word, known);
                    if (d < best) best = d, nearest = known;
                }
            }
            // Every occurrence of an unknown word adds its own message, so a word used twice is
            // reported twice.
            std::string message = "\"" + word + "\" is not a word of action texts";
            if (!nearest.empty()) message += " (did you mean \"" + nearest + "\"?)";
            message += "; a condition knows ";
            for (std::size_t k = 0; k < words.size(); ++k) message += (k ? ", " : "") + words[k];
            message += " and the functions ";
            for (std::size_t k = 0; k < functions.size(); ++k)
                message += (k ? ", " : "") + functions[k] + "()";
            message += "; any other word reads as 0";
            problems.push_back(message);
        }
    }
    return problems;
}

// ---------------------------------------------------------------------------------------------
// The source as a tree, with the position of every element and attribute.

struct Attr {
    QString name;
    QString value;
    // The line and column are 1-based: the attribute name's position when Place found it in the
    // start tag, otherwise the element's '<'.
    int line = 0;
    int column = 0;
    bool used = false;
};

struct Node {
    QString name;
    std::vector<Attr> attrs;
    std::vector<std::unique_ptr<Node>> children;
    QString text;
    // Set when any Characters token of the element is not white space, including text between
    // child elements.
    bool hasText = false;  // text other than white space
    bool used = false;
    int line = 0;
    int column = 0;
};

class TreeReader {
  public:
    TreeReader(const std::string& file, PageSourceError* error) : file_(file), error_(error) {}

    // The steps run in this order: the size limit, the UTF-8 check with a position, removal of the
    // BOM, line-end normalization, the table of line starts, then the parse that builds the tree.
    // Any failure fills the error and returns null.
    std::unique_ptr<Node> Read(const QByteArray& source) {
        if (source.size() > kMaxSourceBytes) {
            Fail(1, 1, "the source is larger than " + std::to_string(kMaxSourceBytes) + " bytes");
            return nullptr;
        }
        const int bad = firstBadUtf8(source);
        if (bad >= 0) {
            // The column counts characters, not bytes: continuation bytes do not advance it. For
            // the bytes "a", C3 A9, FF, the bad offset is 3 and the column is 3.
            int line = 1;
            int column = 1;
            for (int i = 0; i < bad; ++i) {
                const bool newline = source[i] == '\n';
                line += newline ? 1 : 0;
                column =
                    newline ? 1 : column + ((static_cast<unsigned char>(source[i]) & 0xC0) != 0x80 ? 1 : 0);
            }
            Fail(line, column, "the source is not UTF-8 text");
            return nullptr;
        }
        QString text = QString::fromUtf8(source);
        // The BOM is removed before positions are counted, so it does not shift the column numbers
        // of the first line.
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        // Line ends as XML reads them, so that positions count the same characters.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar('\r'), QChar('\n'));
        text_ = text;
        // Holds the offset of each line's first character: "ab\ncd" gives {0, 3}. Position and
        // Place use it to convert between offsets and line and column.
        lineStarts_.push_back(0);
        for (int i = 0; i < text_.size(); ++i)
            if (text_[i] == '\n') lineStarts_.push_back(i + 1);

        // Parsing the normalized text_ keeps the reader's line numbers in step with lineStarts_.
        QXmlStreamReader reader(text_);
        std::unique_ptr<Node> root;
        std::vector<Node*> stack;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            const int line = static_cast<int>(reader.lineNumber());
            // Qt's column is 0-based and lies past the token just read, hence the "+ 1" in the
            // messages below.
            const int column = static_cast<int>(reader.columnNumber());
            switch (token) {
                case QXmlStreamReader::StartDocument: {
                    // A source without an encoding declaration is accepted; since the bytes have
                    // already passed the UTF-8 check, any other declared encoding is refused.
                    const QString encoding = reader.documentEncoding().toString().toLower();
                    if (!encoding.isEmpty() && encoding != "utf-8" && encoding != "utf8")
                        return Fail(line, column + 1, "the source must be UTF-8, not " + quoted(encoding));
                    break;
                }
                // With document type declarations refused, no entity can be declared, so every
                // entity reference reported below is an unknown one.
                case QXmlStreamReader::DTD:
                    return Fail(line, 1, "document type declarations are not accepted");
                case QXmlStreamReader::EntityReference:
                    return Fail(line, column + 1,
                                "unknown entity &" + reader.name().toString().toStdString() + ";");
                case QXmlStreamReader::StartElement: {
                    // A seventeenth nested level is refused here.
                    if (static_cast<int>(stack.size()) >= kMaxDepth)
                        return Fail(line, column + 1, "elements nest too deeply");
                    auto node = std::make_unique<Node>();
                    node->name = reader.qualifiedName().toString();
                    Place(line, column, node.get(), reader.attributes());
                    Node* raw = node.get();
                    // The first start element becomes the root. Content after the root closes
                    // stops the XML reader with an error, which XmlError explains.
                    if (stack.empty())
                        root = std::move(node);
                    else
                        stack.back()->children.push_back(std::move(node));
                    stack.push_back(raw);
                    break;
                }
                case QXmlStreamReader::EndElement:
                    // A mismatched end tag comes back as a reader error, not as a token, so the
                    // stack is still matched here.
                    if (!stack.empty()) stack.pop_back();
                    break;
                case QXmlStreamReader::Characters:
                    if (!stack.empty()) {
                        Node* top = stack.back();
                        // Text from several Characters tokens, and from between child elements, is
                        // joined into one string.
                        top->text += reader.text();
                        if (!reader.isWhitespace()) top->hasText = true;
                    }
                    break;
                default:
                    break;
            }
        }
        if (reader.hasError()) return XmlError(reader, stack, root.get());
        // A source holding only a declaration or comments reaches this point.
        if (!root) return Fail(1, 1, "the source holds no element; expected <page>");
        return root;
    }

  private:
    static std::string Opened(const Node& node) {
        return "<" + node.name.toStdString() + "> (line " + std::to_string(node.line) + ")";
    }

    // The XML reader's error in the author's terms where it has a common cause: a tag left open,
    // an end tag that closes the wrong one, a "&" that starts no entity.
    std::unique_ptr<Node> XmlError(const QXmlStreamReader& reader, const std::vector<Node*>& open,
                                   const Node* root) {
        // The position where the XML reader stopped, with a 1-based column.
        const int line = static_cast<int>(reader.lineNumber());
        const int column = static_cast<int>(reader.columnNumber()) + 1;
        // The offset is clamped to the text length so that the lastIndexOf searches below stay in
        // range.
        const int offset =
            std::min(static_cast<int>(reader.characterOffset()), static_cast<int>(text_.size()));
        if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && !open.empty()) {
            std::string names, ends;
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                const bool last = it + 1 == open.rend();
                const std::string joint = it == open.rbegin() ? "" : last ? " and " : ", ";
                names += joint + Opened(**it);
                ends += joint + "</" + (*it)->name.toStdString() + ">";
            }
            return Fail(line, column,
                        "the source ends inside " + names + ": " + ends +
                            (open.size() == 1 ? " is" : " are") +
                            " missing (or end the start tag with \"/>\")");
        }
        // An end tag whose name is not the element left open.
        const int endTag = text_.lastIndexOf(QLatin1String("</"), std::max(0, offset - 1));
        if (endTag >= 0 && !open.empty()) {
            int i = endTag + 2;
            while (i < text_.size() && !text_[i].isSpace() && text_[i] != '>') ++i;
            const QString name = text_.mid(endTag + 2, i - endTag - 2);
            const Node& top = *open.back();
            // `i >= offset - 1` means the tag name reaches the point where the reader stopped, so
            // this end tag is the one it failed on.
            if (i >= offset - 1 && !name.isEmpty() && name != top.name) {
                int l = 0, c = 0;
                Position(endTag, &l, &c);
                std::string message = "</" + name.toStdString() + "> cannot close " + Opened(top) +
                                      ", which is still open: end it with </" + top.name.toStdString() +
                                      "> first";
                if (open.size() >= 2)  // a control left open, usually meant as <x .../>
                    message += ", or write it <" + top.name.toStdString() + " .../>";
                // The enclosing element is named only when it is not the one the end tag names.
                if (open.size() >= 2 && open[open.size() - 2]->name != name)
                    message += " (the element open around it is " + Opened(*open[open.size() - 2]) + ")";
                return Fail(l, c, message);
            }
        }
        // The reader failed after the root had closed, so the error lies in content after the
        // root.
        if (open.empty() && root)
            return Fail(line, column,
                        "nothing but comments may follow the end of " + Opened(*root) +
                            ": a page source holds one <page> element");
        // A "&" that does not start an entity or a character reference.
        int amp = text_.lastIndexOf('&', std::max(0, offset - 1));
        while (amp > 0 && text_[amp - 1] == '&') --amp;  // "&&": the first one is at fault
        // Only an '&' within 40 characters before the stop point is blamed; the pattern is checked
        // against the 64 characters that start there.
        if (amp >= 0 && amp >= offset - 40) {
            static const QRegularExpression entity(
                QStringLiteral("^&(#[0-9]+|#x[0-9A-Fa-f]+|[A-Za-z_][A-Za-z0-9._-]*);"));
            if (!entity.match(text_.mid(amp, 64)).hasMatch()) {
                int l = 0, c = 0;
                Position(amp, &l, &c);
                return Fail(
                    l, c,
                    "a bare \"&\": in XML \"&\" starts an entity, so write &amp; for \"&\" (&amp;&amp; for "
                    "\"&&\" in an action text), &lt; for \"<\" and &quot; for a quote inside an attribute");
            }
        }
        // For any other error, Qt's own message is passed on.
        return Fail(line, column, reader.errorString().toStdString());
    }

    // Always returns null, so Read can write `return Fail(...)`.
    std::unique_ptr<Node> Fail(int line, int column, const std::string& message) {
        error_->file = file_;
        error_->line = line;
        error_->column = column;
        error_->message = message;
        return nullptr;
    }

    void Position(int offset, int* line, int* column) const {
        auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
        const int index = static_cast<int>(it - lineStarts_.begin()) - 1;
        *line = index + 1;
        *column = offset - lineStarts_[index] + 1;
    }

    // The reader stands after the start tag: walk back to its "<" and find each attribute there.
    void Place(int line, int column, Node* node, const QXmlStreamAttributes& attributes) {
        // Converts the reader's position after the start tag into an offset; the last '<' before
        // it starts the tag.
        int end = 0;
        if (line >= 1 && line <= static_cast<int>(lineStarts_.size())) end = lineStarts_[line - 1] + column;
        end = std::min(end, static_cast<int>(text_.size()));
        const int lt = std::max(0, static_cast<int>(text_.lastIndexOf('<', std::max(0, end - 1))));
        Position(lt, &node->line, &node->column);
        std::vector<std::pair<QString, int>> found;
        int i = lt + 1;
        const int n = static_cast<int>(text_.size());
        while (i < n && !text_[i].isSpace() && text_[i] != '/' && text_[i] != '>') ++i;
        while (i < n) {
            while (i < n && text_[i].isSpace()) ++i;
            if (i >= n || text_[i] == '/' || text_[i] == '>') break;
            const int start = i;
            while (i < n && !text_[i].isSpace() && text_[i] != '=') ++i;
            found.emplace_back(text_.mid(start, i - start), start);
            while (i < n && text_[i] != '"' && text_[i] != '\'') ++i;
            if (i >= n) break;
            const QChar quote = text_[i++];
            while (i < n && text_[i] != quote) ++i;
            ++i;
        }
        // An attribute whose name was not found in the tag keeps the element's position.
        for (const QXmlStreamAttribute& a : attributes) {
            Attr attr;
            attr.name = a.qualifiedName().toString();
            attr.value = a.value().toString();
            attr.line = node->line;
            attr.column = node->column;
            for (const auto& f : found) {
                if (f.first == attr.name) {
                    Position(f.second, &attr.line, &attr.column);
                    break;
                }
            }
            node->attrs.push_back(attr);
        }
    }

    std::string file_;
    PageSourceError* error_;
    QString text_;
    std::vector<int> lineStarts_;
};

// ---------------------------------------------------------------------------------------------
// Compiling.

class Compiler {
  public:
    Compiler(const std::string& file, int codePage, PageSourceError* error,
             std::vector<PageSourceError>* warnings)
        : file_(file), codePage_(codePage), error_(error), warnings_(warnings) {}

    // The root must be <page>. Children that are slot elements of the page layout fill header
    // fields; every other child is a record, written in document order after the header. The
    // header may end after fewer fields only when no records follow it.
    bool Page(Node& root, std::string* stream) {
        if (root.name != "page")
            return Fail(root, "expected <page> as the root element, not <" + Name(root) + ">");
        const Layout* page = pagesource::FindLayout("page");
        std::vector<Node*> records;
        for (auto& child : root.children)
            if (!IsSlotElement(*page, *child)) records.push_back(child.get());
        if (!Slots(root, *page, {}, !records.empty())) return false;
        if (!Records(root, records, pagesource::RecordElements())) return false;
        // Slots already checks the size after each slot; this is the check on the finished stream.
        if (out_.size() > kMaxStreamBytes)
            return Fail(root, "the page stream would be " + std::to_string(out_.size()) + " bytes; at most " +
                                  std::to_string(kMaxStreamBytes) + " fit");
        *stream = std::move(out_);
        return true;
    }

  private:
    // The child counts that computedValue turns into slot defaults.
    struct Counts {
        int options = 0;
        int totalParts = 0;
        int items = 0;
        int parts = 0;
    };

    // Always returns false, so callers can write `return Fail(...)`.
    bool Fail(int line, int column, const std::string& message) {
        error_->file = file_;
        error_->line = line;
        error_->column = column;
        error_->message = message;
        return false;
    }
    bool Fail(const Node& node, const std::string& message) { return Fail(node.line, node.column, message); }
    bool Fail(const Attr& attr, const std::string& message) { return Fail(attr.line, attr.column, message); }
    static std::string Name(const Node& node) { return node.name.toStdString(); }
    static std::string What(const Node& node, const std::string& attr) {
        return "attribute '" + attr + "' of <" + Name(node) + ">";
    }

    // A child whose name matches a slot marked as an element is a field of its parent, not a
    // record.
    static bool IsSlotElement(const Layout& layout, const Node& child) {
        for (const Slot& s : layout.items)
            if (s.element && child.name == QString::fromStdString(s.name)) return true;
        return false;
    }

    // Finding an attribute marks it as used, and the first attribute with that name is returned.
    Attr* Find(Node& node, const std::string& name) {
        for (Attr& a : node.attrs) {
            if (a.name == QString::fromStdString(name)) {
                a.used = true;
                return &a;
            }
        }
        return nullptr;
    }

    // Tries the slot's named values first, then true and false for flags, then a decimal integer
    // within [low, high]. A leading '+' is refused while '-' is accepted, and "007" reads as 7.
    // The failure message lists every accepted form.
    bool Number(const Node& node, const Attr& a, int low, int high, const Slot* slot, int* value) {
        const QString text = a.value.trimmed();
        if (slot && slot->names) {
            for (const auto& e : *slot->names) {
                if (text == e.name) {
                    *value = e.value;
                    return true;
                }
            }
        }
        if (slot && slot->type == SlotType::kFlag) {
            if (text == "true") return *value = 1, true;
            if (text == "false") return *value = 0, true;
        }
        bool ok = false;
        const long long v = text.toLongLong(&ok, 10);
        if (ok && !text.startsWith('+') && v >= low && v <= high) {
            *value = static_cast<int>(v);
            return true;
        }
        std::string expected = "a number from " + std::to_string(low) + " to " + std::to_string(high);
        if (slot && slot->type == SlotType::kFlag) expected = "true, false or " + expected;
        if (slot && slot->names) {
            expected = "one of ";
            for (const auto& e : *slot->names) expected += std::string(e.name) + ", ";
            expected += "or a number from " + std::to_string(low) + " to " + std::to_string(high);
        }
        return Fail(a,
                    What(node, a.name.toStdString()) + " must be " + expected + ", not " + quoted(a.value));
    }

    // A text in the program's code page, or an error naming the first character it lacks.
    bool Encode(const Node& node, const Attr* a, int line, int column, const std::string& what,
                const QString& text, std::string* bytes) {
        *bytes = platform::EncodeText(text, codePage_);
        // A text whose round trip through the code page changes has lost characters. The loop then
        // tests each character alone, with a surrogate pair taken as one, to name the first
        // character that is lost.
        if (platform::DecodeText(*bytes, codePage_) == text) return true;
        for (int i = 0; i < text.size(); ++i) {
            const int width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const QString one = text.mid(i, width);
            if (platform::DecodeText(platform::EncodeText(one, codePage_), codePage_) != one) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", one.toUcs4().value(0));
                const std::string message = what + " holds " + quoted(one) + " (" + code +
                                            "), which code page " + std::to_string(codePage_) +
                                            " cannot write";
                return a ? Fail(*a, message) : Fail(line, column, message);
            }
            i += width - 1;
        }
        (void)node;
        // This is reached when every character survives alone but the whole text does not.
        return a ? Fail(*a, what + " cannot be written in code page " + std::to_string(codePage_))
                 : Fail(line, column, what + " cannot be written in code page " + std::to_string(codePage_));
    }

    // "#a0b1c2" is stored as "A0B1C2". A bare hexadecimal text of any length, such as "a0b", is
    // stored exactly as given.
    bool Colour(const Node& node, const Attr& a, std::string* bytes) {
        const std::string v = a.value.trimmed().toStdString();
        if (v.size() == 7 && v[0] == '#' && isHexText(v.substr(1))) {
            *bytes = v.substr(1);
            std::transform(bytes->begin(), bytes->end(), bytes->begin(), [](char c) {
                return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            });
            return true;
        }
        if (!v.empty() && v[0] != '#' && isHexText(v)) {
            *bytes = v;  // the stored form, as the browser reads it
            return true;
        }
        return Fail(a,
                    What(node, a.name.toStdString()) + " must be a colour #RRGGBB, not " + quoted(a.value));
    }

    // The checks every text of the stream must pass, whatever form it was given in.
    bool CheckText(int line, int column, const std::string& what, const std::string& bytes, int limit) {
        // A field ends at CR LF and the stream reader refuses NUL bytes, so neither may appear
        // inside a text. A limit of 0 means no length limit.
        if (bytes.find('\0') != std::string::npos)
            return Fail(line, column, what + " would put a NUL byte into the page stream");
        if (bytes.find("\r\n") != std::string::npos)
            return Fail(line, column, what + " holds CR LF, which would end the field early");
        if (limit > 0 && bytes.size() > static_cast<std::size_t>(limit))
            return Fail(line, column,
                        what + " is " + std::to_string(bytes.size()) + " bytes long; at most " +
                            std::to_string(limit) + " bytes fit");
        return true;
    }

    // A slot's text from an attribute or a child element; `given` is false when neither is there.
    bool PlainText(Node& node, const Slot& s, const std::string& name, std::string* bytes, bool* given,
                   int* line, int* column) {
        *given = false;
        Attr* a = Find(node, name);
        Node* child = nullptr;
        if (s.element) {
            for (auto& c : node.children) {
                if (c->name == QString::fromStdString(name)) {
                    if (child) return Fail(*c, "<" + name + "> is given twice in <" + Name(node) + ">");
                    child = c.get();
                }
            }
        }
        if (a && child) return Fail(*child, "'" + name + "' of <" + Name(node) + "> is given twice");
        if (a) {
            *given = true;
            *line = a->line;
            *column = a->column;
            return Encode(node, a, 0, 0, What(node, name), a->value, bytes);
        }
        if (child) {
            child->used = true;
            if (!child->attrs.empty()) return Fail(child->attrs[0], "<" + name + "> takes no attributes");
            if (!child->children.empty()) return Fail(*child->children[0], "<" + name + "> holds only text");
            *given = true;
            *line = child->line;
            *column = child->column;
            return Encode(node, nullptr, child->line, child->column, "<" + name + ">", child->text, bytes);
        }
        return true;
    }

    bool SlotText(Node& node, const Slot& s, std::string* bytes) {
        bytes->clear();
        int line = node.line;
        int column = node.column;
        const std::string what = What(node, s.name);
        // A "<name>.hex" attribute excludes every other form of the slot. Its bytes go into the
        // stream as given, after CheckText.
        if (Attr* hex = Find(node, s.name + ".hex")) {
            if (Find(node, s.name) || (!s.second.empty() && Find(node, s.second)) ||
                (!s.third.empty() && Find(node, s.third)))
                return Fail(*hex, "'" + s.name + "' of <" + Name(node) + "> is given twice");
            if (!fromHex(hex->value, bytes))
                return Fail(*hex, What(node, s.name + ".hex") + " must be pairs of hexadecimal digits");
            return CheckText(hex->line, hex->column, What(node, s.name + ".hex"), *bytes, s.limit);
        }
        bool given = false;
        switch (s.type) {
            case SlotType::kText:
                if (!PlainText(node, s, s.name, bytes, &given, &line, &column)) return false;
                // Action texts are checked only when they were given; the problems become
                // warnings, not errors.
                if (given && s.name == "action") WarnAboutAction(node, line, column);
                break;
            case SlotType::kColour:
                if (Attr* a = Find(node, s.name)) {
                    if (!Colour(node, *a, bytes)) return false;
                    line = a->line;
                    column = a->column;
                }
                break;
            // The second attribute is the keep flag. With it, the text is stored behind a '#':
            // keep="true" and "abc" give "#abc". The limit is checked before the '#' is added, so
            // the '#' is not counted, and the second check has no limit.
            case SlotType::kKeepText: {
                Attr* keep = Find(node, s.second);
                int flag = 0;
                if (keep && !Number(node, *keep, 0, 1, &KeepSlot(), &flag)) return false;
                if (!PlainText(node, s, s.name, bytes, &given, &line, &column)) return false;
                if (!flag && !bytes->empty() && (*bytes)[0] == '#')
                    return Fail(line, column,
                                what + " starts with '#', which the browser reads as keep=\"true\"");
                if (!CheckText(line, column, what, *bytes, s.limit)) return false;
                if (flag) bytes->insert(0, "#");
                return CheckText(line, column, what, *bytes, 0);
            }
            // Either the third attribute gives the whole text, or the key and the caption are
            // joined as "key:caption". key="F1" with caption="Help" gives "F1:Help", and a caption
            // alone gives ":Help". The key must not contain ':', because the writer splits at the
            // first one.
            case SlotType::kKeyCaption: {
                Attr* whole = s.third.empty() ? nullptr : Find(node, s.third);
                Attr* key = Find(node, s.name);
                Attr* caption = Find(node, s.second);
                if (whole) {
                    if (key || caption)
                        return Fail(*whole, "give either '" + s.third + "' or '" + s.name + "' and '" +
                                                s.second + "' in <" + Name(node) + ">, not both");
                    line = whole->line;
                    column = whole->column;
                    if (!Encode(node, whole, 0, 0, What(node, s.third), whole->value, bytes)) return false;
                    return CheckText(line, column, What(node, s.third), *bytes, s.limit);
                }
                std::string keyBytes;
                std::string captionBytes;
                if (key) {
                    if (key->value.contains(':'))
                        return Fail(*key, What(node, s.name) + " must not hold ':', which ends the key");
                    if (!Encode(node, key, 0, 0, What(node, s.name), key->value, &keyBytes)) return false;
                    line = key->line;
                    column = key->column;
                }
                if (caption) {
                    if (!Encode(node, caption, 0, 0, What(node, s.second), caption->value, &captionBytes))
                        return false;
                    if (!key) line = caption->line, column = caption->column;
                }
                *bytes = caption ? keyBytes + ":" + captionBytes : keyBytes;
                return CheckText(line, column,
                                 "'" + s.name + "' and '" + s.second + "' of <" + Name(node) + ">", *bytes,
                                 s.limit);
            }
            // Holds a colour or an image file name. The image name must contain '.', because the
            // writer tells the two forms apart by that character.
            case SlotType::kBackOrImage: {
                Attr* back = Find(node, s.name);
                Attr* image = Find(node, s.second);
                if (back && image)
                    return Fail(*image, "give either '" + s.name + "' or '" + s.second + "' in <" +
                                            Name(node) + ">, not both");
                if (back) {
                    if (!Colour(node, *back, bytes)) return false;
                    line = back->line;
                    column = back->column;
                } else if (image) {
                    if (!Encode(node, image, 0, 0, What(node, s.second), image->value, bytes)) return false;
                    if (bytes->find('.') == std::string::npos)
                        return Fail(*image, What(node, s.second) + " must be a file name with an extension");
                    line = image->line;
                    column = image->column;
                }
                break;
            }
            default:
                break;
        }
        // Reached by plain texts, colours and back-or-image slots. A slot given in no form writes
        // an empty text.
        return CheckText(line, column, what, *bytes, s.limit);
    }

    void WarnAboutAction(Node& node, int line, int column) {
        if (!warnings_) return;
        QString text;
        // Reads the text again: the attribute if present, otherwise the last <action> child.
        if (const Attr* a = Find(node, "action")) {
            text = a->value;
        } else {
            for (const auto& c : node.children)
                if (c->name == QLatin1String("action")) text = c->text;
        }
        for (const std::string& problem : actionTextProblems(text)) {
            PageSourceError warning;
            warning.file = file_;
            warning.line = line;
            warning.column = column;
            warning.message = "the action text of <" + Name(node) + ">: " + problem;
            warnings_->push_back(warning);
        }
    }

    // A flag slot with no named values, so the keep attribute accepts true, false, 0 or 1.
    static const Slot& KeepSlot() {
        static const Slot flag = [] {
            Slot s;
            s.type = SlotType::kFlag;
            return s;
        }();
        return flag;
    }

    // A fixed slot writes its default byte. A byte or flag slot defaults to its computed value or
    // its default, and an attribute may set any value from 0 to 255. Text slots never come here,
    // since Slots sends them to SlotText.
    bool SlotBytes(Node& node, const Slot& s, const Counts& counts, std::string* bytes) {
        bytes->clear();
        Attr* a = s.type == SlotType::kFixed ? nullptr : Find(node, s.name);
        switch (s.type) {
            case SlotType::kFixed:
                *bytes += static_cast<char>(s.def);
                return true;
            case SlotType::kByte:
            case SlotType::kFlag: {
                int v = s.computed != Computed::kNone
                            ? computedValue(s.computed, counts.options, counts.totalParts, counts.items,
                                            counts.parts)
                            : s.def;
                if (a && !Number(node, *a, 0, 255, &s, &v)) return false;
                *bytes += static_cast<char>(v);
                return true;
            }
            case SlotType::kOffset: {
                int v = 0;
                if (a && !Number(node, *a, -9, 255, &s, &v)) return false;
                *bytes += static_cast<char>(v < 0 ? 128 - v : v);
                return true;
            }
            case SlotType::kNumber3: {
                Attr* hex = Find(node, s.name + ".hex");
                if (hex) {
                    // The hexadecimal form excludes the number and must be exactly three bytes, of
                    // any value.
                    if (a) return Fail(*hex, "'" + s.name + "' of <" + Name(node) + "> is given twice");
                    if (!fromHex(hex->value, bytes) || bytes->size() != 3)
                        return Fail(*hex,
                                    What(node, s.name + ".hex") + " must be three bytes in hexadecimal");
                    return true;
                }
                int v = s.def;
                // Three base-200 digits are stored low digit first, each plus 1. 12345 gives 145 +
                // 1 = 146, 61 + 1 = 62 and 0 + 1 = 1, and the writer reads (1 - 1) * 40000 + (62 -
                // 1) * 200 + (146 - 1) = 12345 back.
                if (a && !Number(node, *a, 0, kNumber3Max, &s, &v)) return false;
                *bytes += static_cast<char>(v % 200 + 1);
                *bytes += static_cast<char>(v / 200 % 200 + 1);
                *bytes += static_cast<char>(v / 40000 + 1);
                return true;
            }
            default:
                return false;
        }
    }

    // Names a slot answers to, for the check of unknown attributes.
    static bool Known(const Layout& layout, const QString& name, bool* structural) {
        *structural = name == "fields" || (layout.element == "group" && name == "end");
        if (*structural) return true;
        for (const Slot& s : layout.items) {
            if (s.type == SlotType::kFixed) continue;
            for (const std::string* n : {&s.name, &s.second, &s.third}) {
                if (n->empty()) continue;
                if (name == QString::fromStdString(*n)) return true;
            }
            if ((s.IsText() || s.type == SlotType::kNumber3) &&
                name == QString::fromStdString(s.name + ".hex"))
                return true;
        }
        return false;
    }

    // Spare slots are left out of the list in the message, although Known still accepts their
    // names.
    static std::string Expected(const Layout& layout) {
        std::string list;
        for (const Slot& s : layout.items) {
            if (s.spare || s.type == SlotType::kFixed) continue;
            for (const std::string* n : {&s.name, &s.second, &s.third})
                if (!n->empty()) list += (list.empty() ? "" : ", ") + *n;
        }
        return list.empty() ? "none" : list;
    }

    // The header or record bytes of one element; `more` tells whether anything follows it.
    bool Slots(Node& node, const Layout& layout, const Counts& counts, bool more) {
        for (Attr& a : node.attrs) {
            bool structural = false;
            if (!Known(layout, a.name, &structural))
                return Fail(a, "unknown attribute '" + a.name.toStdString() + "' of <" + Name(node) +
                                   ">; expected one of: " + Expected(layout));
        }
        int fields = layout.FieldCount();
        if (Attr* a = Find(node, "fields")) {
            if (!Number(node, *a, 0, fields, nullptr, &fields)) return false;
            // The stream reader sees a shortened record only where the stream ends, so only a
            // record with nothing written after it may be shortened.
            if (fields < layout.FieldCount() && more)
                return Fail(*a, "only the last record of a page may end after fewer fields");
        }
        if (layout.type) out_ += static_cast<char>(layout.type);
        if (layout.marker) out_ += static_cast<char>(layout.marker);
        int field = 0;
        bool cut = false;
        std::string bytes;
        for (const Slot& s : layout.items) {
            // For fields="2", the first two text slots and the byte slots before the third text
            // slot are written, and then the record stops.
            if (s.IsText() && field++ >= fields) cut = true;
            if (cut) {
                for (const std::string* n : {&s.name, &s.second, &s.third}) {
                    if (n->empty()) continue;
                    for (const std::string& name : {*n, *n + ".hex"}) {
                        for (Attr& a : node.attrs)
                            if (a.name == QString::fromStdString(name))
                                return Fail(a, What(node, name) + " lies beyond the " +
                                                   std::to_string(fields) + " fields written");
                    }
                }
                continue;
            }
            if (s.IsText()) {
                if (!SlotText(node, s, &bytes)) return false;
                out_ += bytes;
                out_ += "\r\n";
            } else {
                if (!SlotBytes(node, s, counts, &bytes)) return false;
                out_ += bytes;
            }
            if (out_.size() > kMaxStreamBytes)
                return Fail(node, "the page stream would be longer than " + std::to_string(kMaxStreamBytes) +
                                      " bytes");
        }
        // Text directly inside a record element is refused; only slot child elements may carry
        // text.
        if (node.hasText) {
            return Fail(node.line, node.column,
                        "unexpected text in <" + Name(node) +
                            ">; texts go into attributes or elements such as "
                            "<action>");
        }
        return true;
    }

    // Marks the attribute as used. It returns an empty string when the attribute is missing, which
    // for "end" means the group closes.
    std::string RawAttr(Node& node, const std::string& name) {
        Attr* a = Find(node, name);
        return a ? a->value.toStdString() : std::string();
    }

    bool Unknown(const Node& child, const Node& parent, const std::vector<std::string>& allowed) {
        std::string list;
        for (const std::string& a : allowed) list += (list.empty() ? "<" : ", <") + a + ">";
        return Fail(child, "unknown element <" + Name(child) + "> in <" + Name(parent) + ">; expected " +
                               (list.empty() ? "none" : list));
    }

    // Records in document order: each element, then what it nests.
    bool Records(Node& parent, const std::vector<Node*>& records, const std::vector<std::string>& allowed) {
        // Each record is checked against the allowed names. Only the final one is last, and only
        // when the enclosing context is last too.
        for (std::size_t i = 0; i < records.size(); ++i) {
            Node& child = *records[i];
            const std::string name = Name(child);
            if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
                return Unknown(child, parent, allowed);
            const bool last = i + 1 == records.size() && last_;
            if (!Record(child, last)) return false;
        }
        return true;
    }

    std::vector<Node*> Nested(Node& node, const Layout& layout) {
        std::vector<Node*> nested;
        for (auto& c : node.children)
            if (!IsSlotElement(layout, *c)) nested.push_back(c.get());
        return nested;
    }

    // Placement state lasts across the whole page in stream order: once any <compare> has been
    // seen, a <rule> may follow anywhere later. rules_ resets at each <compare>, and checks_ and
    // sets_ reset at each <rule>.
    bool Record(Node& node, bool last) {
        const Layout* layout = pagesource::FindLayout(Name(node));
        if (!layout) return Fail(node, "unknown element <" + Name(node) + ">");
        std::vector<Node*> nested = Nested(node, *layout);
        const std::string& e = layout->element;

        // Where a record may stand, and the limits the browser's reader enforces.
        if (e == "rule") {
            if (!compare_) return Fail(node, "a <rule> needs a <compare> before it");
            if (++rules_ > kMaxRules) return Fail(node, "a <compare> holds at most 5 rules");
            rule_ = true;
            checks_ = sets_ = 0;
        } else if (e == "check") {
            if (!rule_) return Fail(node, "a <check> needs a <rule> before it");
            if (++checks_ > kMaxChecks) return Fail(node, "a <rule> holds at most 8 checks");
        } else if (e == "set") {
            if (!rule_) return Fail(node, "a <set> needs a <rule> before it");
            if (++sets_ > kMaxSets) return Fail(node, "a <rule> holds at most 5 sets");
        } else if (e == "group") {
            if (!grid_) return Fail(node, "a <group> needs a <grid> before it");
        } else if (e == "input") {
            if (Attr* a = Find(node, "type")) {
                const QString v = a->value.trimmed();
                if (v == "4" || v == "5" || v == "6")
                    return Fail(*a, "input type " + v.toStdString() +
                                        " is written as <radio>, <checkbox> or <combo>");
            }
        }

        Counts counts;
        std::vector<Node*> subs;
        // Children of <select>, <menu> and <option> must all be options, items or parts. They
        // become sub-records written directly after this record, and nothing else may nest inside
        // it.
        if (e == "select" || e == "menu" || e == "option") {
            const std::string want = e == "select" ? "option" : e == "menu" ? "item" : "part";
            for (Node* c : nested) {
                if (Name(*c) != want) return Unknown(*c, node, {want});
                subs.push_back(c);
            }
            nested.clear();
            if (e == "select") {
                if (static_cast<int>(subs.size()) > kMaxOptions)
                    return Fail(*subs[kMaxOptions], "a <select> holds at most 300 options");
                counts.options = static_cast<int>(subs.size());
                for (Node* option : subs) {
                    int parts = 0;
                    for (auto& c : option->children) parts += c->name == "part" ? 1 : 0;
                    if (parts > kMaxParts) return Fail(*option, "an <option> holds at most 10 parts");
                    // An option without parts still counts as one line: options with 0, 2 and 10
                    // parts give a total of 1 + 2 + 10 = 13.
                    counts.totalParts += std::max(1, parts);
                }
            } else if (e == "menu") {
                if (static_cast<int>(subs.size()) > kMaxItems)
                    return Fail(*subs[kMaxItems], "a <menu> holds at most 20 items");
                counts.items = static_cast<int>(subs.size());
            } else {
                counts.parts = static_cast<int>(subs.size());
            }
        }
        // The group closes unless end is "false". Only the exact texts "true" and "false" are
        // accepted, without trimming.
        const bool closesGroup = e == "group" && RawAttr(node, "end") != "false";
        if (e == "group") {
            Attr* end = Find(node, "end");
            if (end && end->value != "true" && end->value != "false")
                return Fail(*end, What(node, "end") + " must be true or false");
            if (end && end->value == "false" && !nested.empty())
                return Fail(*nested[0], "a <group end=\"false\"> holds no records");
        }
        // A record may be shortened only when nothing at all is written after it: no sub-records,
        // no nested records and no group end byte.
        const bool more = !last || !subs.empty() || !nested.empty() || closesGroup;
        // Remembers where the record starts, so that TextAt and ByteAt can read back the slots
        // just written.
        const std::size_t start = out_.size();
        if (!Slots(node, *layout, counts, more)) return false;

        if (e == "print" && TextAt(*layout, "data", start).empty())
            return Fail(node, "a <print> needs its print data ('data')");
        if (e == "select") {
            const std::string source = TextAt(*layout, "source", start);
            // Tests for one leading character followed by "file:", as in "?file:NAME".
            const bool fromFile = source.size() > 1 && source.compare(1, 5, "file:") == 0;
            if (subs.empty() && !fromFile)
                return Fail(node,
                            "a <select> needs <option> elements or a data file source (\"?file:NAME\")");
            // ByteAt returns -1 when the slot was not written, so only an explicit 0 fails here.
            if (ByteAt(*layout, "lines", start) == 0) return Fail(node, "a <select> needs at least one line");
        }
        if (e == "compare") {
            // Clearing rule_ means that checks and sets after this <compare> need a new <rule>
            // first.
            compare_ = true;
            rule_ = false;
            rules_ = 0;
        }
        if (e == "grid") grid_ = true;

        for (std::size_t i = 0; i < subs.size(); ++i) {
            if (!Record(*subs[i], last && i + 1 == subs.size())) return false;
        }
        if (!nested.empty()) {
            std::vector<std::string> allowed;
            if (e == "compare") allowed = {"rule"};
            if (e == "rule") allowed = {"check", "set"};
            if (e == "group") {
                // Records nested in a group may be any record except grid, group and endgroup, so
                // groups do not nest.
                for (const std::string& r : pagesource::RecordElements())
                    if (r != "grid" && r != "group" && r != "endgroup") allowed.push_back(r);
            }
            const bool saved = last_;
            // The group's end byte comes after the nested records, so they are not last while the
            // group closes.
            last_ = last && !closesGroup;
            const bool ok = Records(node, nested, allowed);
            last_ = saved;
            if (!ok) return false;
        }
        if (closesGroup) out_ += static_cast<char>(kEndGroupType);
        return true;
    }

    // A text slot of the record just written, found again by walking its bytes.
    std::string TextAt(const Layout& layout, const std::string& name, std::size_t start) const {
        // Walks the record from its start: 1 byte per byte slot, 3 per three-byte slot, and each
        // text up to its CR LF. This only works while the sizes match what SlotBytes writes. A
        // text cut off by "fields" gives an empty string.
        std::size_t pos = start + (layout.type ? 1 : 0) + (layout.marker ? 1 : 0);
        for (const Slot& s : layout.items) {
            if (pos > out_.size()) break;
            if (s.IsText()) {
                const std::size_t end = out_.find("\r\n", pos);
                if (end == std::string::npos) break;
                if (s.name == name) return out_.substr(pos, end - pos);
                pos = end + 2;
            } else {
                pos += s.type == SlotType::kNumber3 ? 3 : 1;
            }
        }
        return std::string();
    }
    int ByteAt(const Layout& layout, const std::string& name, std::size_t start) const {
        std::size_t pos = start + (layout.type ? 1 : 0) + (layout.marker ? 1 : 0);
        for (const Slot& s : layout.items) {
            if (pos >= out_.size()) break;
            if (s.IsText()) {
                const std::size_t end = out_.find("\r\n", pos);
                if (end == std::string::npos) break;
                pos = end + 2;
            } else {
                if (s.name == name) return static_cast<unsigned char>(out_[pos]);
                pos += s.type == SlotType::kNumber3 ? 3 : 1;
            }
        }
        return -1;
    }

    std::string file_;
    int codePage_;
    PageSourceError* error_;
    std::vector<PageSourceError>* warnings_;
    std::string out_;
    bool compare_ = false;
    bool rule_ = false;
    int rules_ = 0;
    int checks_ = 0;
    int sets_ = 0;
    bool grid_ = false;
    // Starts true, so the last top-level record may end after fewer fields.
    bool last_ = true;
};

// ---------------------------------------------------------------------------------------------
// Decompiling.

struct Rec {
    const Layout* layout = nullptr;
    // For byte slots the raw bytes; for text slots the text without its CR LF. Slots after the
    // point where the stream ended stay empty.
    std::vector<std::string> raw;  // one per slot
    int fields = 0;                // text slots present
    // Offset of the record's first byte, its type or marker.
    std::size_t offset = 0;
    std::vector<Rec> children;
    bool groupEnds = true;  // a group record whose end record follows its controls
    bool isGroupRange = false;
};

class StreamReader {
  public:
    StreamReader(const std::string& stream, std::string* error) : s_(stream), error_(error) {}

    // A text slot that starts at the end of the stream is left empty, and so is every slot after
    // it. A record can therefore end short only where the stream ends. A byte slot that was
    // started must be complete.
    bool Slots(const Layout& layout, Rec* rec) {
        rec->layout = &layout;
        rec->raw.assign(layout.items.size(), std::string());
        rec->fields = 0;
        bool cut = false;
        for (std::size_t i = 0; i < layout.items.size(); ++i) {
            const Slot& s = layout.items[i];
            if (s.IsText()) {
                if (cut || pos_ >= s_.size()) {
                    cut = true;
                    continue;
                }
                if (s_[pos_] == '\0') return Fail("a NUL byte stands where a field starts");
                const std::size_t end = s_.find("\r\n", pos_);
                const std::size_t nul = s_.find('\0', pos_);
                if (end == std::string::npos) return Fail("a field has no CR LF");
                // A NUL inside a field is reported at its own offset, not at the start of the
                // field.
                if (nul < end) return Fail("a field holds a NUL byte", nul);
                rec->raw[i] = s_.substr(pos_, end - pos_);
                pos_ = end + 2;
                ++rec->fields;
            } else if (!cut) {
                const std::size_t n = s.type == SlotType::kNumber3 ? 3 : s.type == SlotType::kFixed ? 1 : 1;
                if (s_.size() - pos_ < n) return Fail("the record ends inside its bytes");
                rec->raw[i] = s_.substr(pos_, n);
                pos_ += n;
            }
        }
        return true;
    }

    // The header has no type byte and is read with the page layout. Every record after it starts
    // with a type byte, which LayoutForType maps to a layout.
    bool Page(Rec* header, std::vector<Rec>* records) {
        header->offset = 0;
        if (!Slots(*pagesource::FindLayout("page"), header)) return false;
        while (pos_ < s_.size()) {
            Rec rec;
            rec.offset = pos_;
            const int type = static_cast<unsigned char>(s_[pos_]);
            const Layout* layout = pagesource::LayoutForType(type);
            if (!layout) return Fail("record type " + std::to_string(type) + " is not one a page can hold");
            ++pos_;
            const std::size_t start = pos_;
            if (!Slots(*layout, &rec)) return false;
            // Records of type 3 are read again from just after the type byte, with a variant
            // layout chosen by the value of their type slot.
            if (type == 3) {
                const int inputType = static_cast<unsigned char>(
                    rec.raw[TypeSlot(*layout)].empty() ? 0 : rec.raw[TypeSlot(*layout)][0]);
                if (const Layout* variant = pagesource::InputVariant(inputType)) {
                    pos_ = start;
                    if (!Slots(*variant, &rec)) return false;
                }
            }
            const bool complete = rec.fields == layout->FieldCount();
            if (complete && (layout->element == "select" || layout->element == "menu")) {
                const bool select = layout->element == "select";
                const Layout* sub = pagesource::FindLayout(select ? "option" : "item");
                // After a complete select or menu record, each following record that starts with
                // the option or item marker belongs to it, and an option collects its parts the
                // same way. A child that ends short can only be at the end of the stream, so
                // collecting stops there.
                while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) == sub->marker) {
                    Rec child;
                    child.offset = pos_++;
                    if (!Slots(*sub, &child)) return false;
                    const bool childComplete = child.fields == sub->FieldCount();
                    if (select && childComplete) {
                        const Layout* part = pagesource::FindLayout("part");
                        while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) == part->marker) {
                            Rec p;
                            p.offset = pos_++;
                            if (!Slots(*part, &p)) return false;
                            const bool partComplete = p.fields == part->FieldCount();
                            child.children.push_back(std::move(p));
                            if (!partComplete) break;
                        }
                    }
                    rec.children.push_back(std::move(child));
                    if (!childComplete) break;
                }
            }
            records->push_back(std::move(rec));
        }
        return true;
    }

  private:
    // Returns 0 when the layout has no "type" slot.
    static std::size_t TypeSlot(const Layout& layout) {
        for (std::size_t i = 0; i < layout.items.size(); ++i)
            if (layout.items[i].name == "type") return i;
        return 0;
    }
    bool Fail(const std::string& message) { return Fail(message, pos_); }
    // The message starts with the byte offset: "byte 12: a field has no CR LF".
    bool Fail(const std::string& message, std::size_t at) {
        *error_ = "byte " + std::to_string(at) + ": " + message;
        return false;
    }

    // The reader keeps a reference, so the stream must outlive it.
    const std::string& s_;
    std::string* error_;
    std::size_t pos_ = 0;
};

// Rules under their compare, checks and sets under their rule, a group's controls under it.
std::vector<Rec> nest(std::vector<Rec> flat) {
    std::vector<Rec> out;
    auto typeOf = [&](std::size_t i) { return flat[i].layout->type; };
    for (std::size_t i = 0; i < flat.size(); ++i) {
        Rec rec = std::move(flat[i]);
        const int type = rec.layout->type;
        // A type 17 record takes each directly following type 18 record, and each of those takes
        // the type 19 and 21 records directly after it. A type 18 record with no type 17 before it
        // takes its 19 and 21 records the same way.
        if (type == 17) {
            while (i + 1 < flat.size() && typeOf(i + 1) == 18) {
                Rec rule = std::move(flat[++i]);
                while (i + 1 < flat.size() && (typeOf(i + 1) == 19 || typeOf(i + 1) == 21))
                    rule.children.push_back(std::move(flat[++i]));
                rec.children.push_back(std::move(rule));
            }
        } else if (type == 18) {
            while (i + 1 < flat.size() && (typeOf(i + 1) == 19 || typeOf(i + 1) == 21))
                rec.children.push_back(std::move(flat[++i]));
        } else if (type == 42) {
            // A type 42 record searches forward for the first record of type 37, 39 or 42. If 37
            // comes first, the records in between become its children, nested in turn, and the 37
            // record is consumed. Otherwise the record is marked as one that does not end.
            std::size_t j = i + 1;
            while (j < flat.size() && typeOf(j) != kEndGroupType && typeOf(j) != 39 && typeOf(j) != 42) ++j;
            if (j < flat.size() && typeOf(j) == kEndGroupType) {
                std::vector<Rec> inside;
                for (std::size_t k = i + 1; k < j; ++k) inside.push_back(std::move(flat[k]));
                rec.children = nest(std::move(inside));
                rec.isGroupRange = true;
                i = j;
            } else {
                rec.groupEnds = false;
            }
        }
        out.push_back(std::move(rec));
    }
    return out;
}

class Writer {
  public:
    explicit Writer(int codePage) : codePage_(codePage) {}

    // Writes the XML declaration, then the header element with every record nested below it.
    QByteArray Document(const Rec& header, const std::vector<Rec>& records) {
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        Element(header, records, 0);
        return out_.toUtf8();
    }

  private:
    // In attributes, quotes, LF and tab become character references, so that attribute-value
    // normalization keeps them. CR is always written as &#13;, because TreeReader turns a literal
    // CR into LF.
    static QString Escape(const QString& text, bool attribute) {
        QString out;
        for (QChar c : text) {
            switch (c.unicode()) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
                    break;
                case '\r':
                    out += "&#13;";
                    break;
                case '\n':
                    out += attribute ? QStringLiteral("&#10;") : QStringLiteral("\n");
                    break;
                case '\t':
                    out += attribute ? QStringLiteral("&#9;") : QStringLiteral("\t");
                    break;
                default:
                    out += c;
            }
        }
        return out;
    }

    // The text as the source can hold it, or false when only its bytes can say it.
    bool Readable(const std::string& bytes, QString* text) const {
        *text = platform::DecodeText(bytes, codePage_);
        // The text can be written in the source only when it survives the round trip through the
        // code page and holds only characters XML allows; otherwise the slot is written in
        // hexadecimal.
        return platform::EncodeText(*text, codePage_) == bytes && xmlSafe(*text);
    }

    void Attribute(const std::string& name, const QString& value) {
        attrs_ += " " + QString::fromStdString(name) + "=\"" + Escape(value, true) + "\"";
    }

    // Mirrors Compiler::Colour: six digits without lowercase letters become "#RRGGBB", and
    // anything else is shown as stored. "a0b1c2" stays bare, because "#a0b1c2" would compile to
    // uppercase.
    static bool ColourText(const std::string& bytes, QString* text) {
        if (bytes.empty() || !isHexText(bytes)) return false;
        const bool canonical = bytes.size() == 6 && std::none_of(bytes.begin(), bytes.end(), [](char c) {
                                   return std::islower(static_cast<unsigned char>(c));
                               });
        *text = QString::fromStdString(canonical ? "#" + bytes : bytes);
        return true;
    }

    void Slots(const Rec& rec, std::vector<std::pair<std::string, QString>>* elements) {
        const Layout& layout = *rec.layout;
        // The counts are taken from the children exactly as the compiler counts them, so slots
        // equal to their computed default are omitted.
        int options = 0, totalParts = 0;
        if (layout.element == "select") {
            options = static_cast<int>(rec.children.size());
            for (const Rec& o : rec.children)
                totalParts += std::max<int>(1, static_cast<int>(o.children.size()));
        }
        const int items = static_cast<int>(rec.children.size());
        const int parts = static_cast<int>(rec.children.size());
        // The byte of a first slot named "flags", or -1 when there is none. The caption case below
        // uses it.
        const int flags = layout.items.empty() || layout.items[0].name != "flags" || rec.raw[0].empty()
                              ? -1
                              : static_cast<unsigned char>(rec.raw[0][0]);
        int field = 0;
        for (std::size_t i = 0; i < layout.items.size(); ++i) {
            const Slot& s = layout.items[i];
            const std::string& raw = rec.raw[i];
            // Stops at the first text slot the record lacks, like the compiler's cut after
            // "fields".
            if (s.IsText() && field++ >= rec.fields) break;
            if (s.type == SlotType::kFixed) continue;
            if (s.type == SlotType::kNumber3) {
                const auto* b = reinterpret_cast<const unsigned char*>(raw.data());
                // Only three bytes within 1 to 200 form valid digits; any other content is written
                // as ".hex" so that it compiles back unchanged.
                const bool digits = raw.size() == 3 &&
                                    std::all_of(b, b + 3, [](unsigned char v) { return v >= 1 && v <= 200; });
                if (!digits) {
                    Attribute(s.name + ".hex", QString::fromStdString(toHex(raw)));
                    continue;
                }
                const int v = (b[2] - 1) * 40000 + (b[1] - 1) * 200 + (b[0] - 1);
                if (v != s.def) Attribute(s.name, QString::number(v));
                continue;
            }
            if (!s.IsText()) {
                const int v = raw.empty() ? 0 : static_cast<unsigned char>(raw[0]);
                const int def = s.computed != Computed::kNone
                                    ? computedValue(s.computed, options, totalParts, items, parts)
                                : s.type == SlotType::kByte ? s.def
                                                            : 0;
                // The default left out here is the computed value, the default of a byte slot, or
                // 0 for flag and offset slots, matching what SlotBytes writes when the attribute
                // is missing.
                if (v == def) continue;
                QString text = QString::number(v);
                if (s.type == SlotType::kOffset && v >= 129 && v <= 137) text = QString::number(128 - v);
                if (s.type == SlotType::kFlag && v == 1) text = "true";
                if (s.names) {
                    for (const auto& e : *s.names)
                        if (e.value == v) text = e.name;
                }
                Attribute(s.name, text);
                continue;
            }
            // An empty text is omitted, since a missing attribute compiles to an empty text.
            if (raw.empty()) continue;
            QString text;
            const bool readable = Readable(raw, &text);
            bool done = false;
            switch (s.type) {
                case SlotType::kText:
                    if (readable) {
                        // A text goes into a child element when the slot allows it; an action text
                        // only when it spans lines or is longer than 60 characters, otherwise it
                        // stays an attribute.
                        const bool asElement =
                            s.element && (s.name != "action" || text.contains('\n') || text.size() > 60);
                        if (asElement)
                            elements->emplace_back(s.name, text);
                        else
                            Attribute(s.name, text);
                        done = true;
                    }
                    break;
                case SlotType::kColour:
                    if (ColourText(raw, &text)) {
                        Attribute(s.name, text);
                        done = true;
                    }
                    break;
                case SlotType::kKeepText:
                    if (readable) {
                        if (text.startsWith('#')) {
                            Attribute(s.second, "true");
                            text.remove(0, 1);
                        }
                        if (!text.isEmpty()) Attribute(s.name, text);
                        done = true;
                    }
                    break;
                case SlotType::kKeyCaption:
                    if (readable) {
                        const int colon = text.indexOf(':');
                        // The whole text is written as one attribute when a third name exists and
                        // flags is 2. Otherwise it is split at the first colon: "F1:Help" gives
                        // key F1 and caption Help, and ":Help" gives the caption alone.
                        if (!s.third.empty() && flags == 2) {
                            Attribute(s.third, text);
                        } else if (colon < 0) {
                            Attribute(s.name, text);
                        } else {
                            if (colon > 0) Attribute(s.name, text.left(colon));
                            Attribute(s.second, text.mid(colon + 1));
                        }
                        done = true;
                    }
                    break;
                case SlotType::kBackOrImage:
                    // A '.' marks an image name; anything else must be a colour or falls back to
                    // hexadecimal.
                    if (raw.find('.') != std::string::npos) {
                        if (readable) {
                            Attribute(s.second, text);
                            done = true;
                        }
                    } else if (ColourText(raw, &text)) {
                        Attribute(s.name, text);
                        done = true;
                    }
                    break;
                default:
                    break;
            }
            // Whatever could not be written readably is written as hexadecimal, which the compiler
            // takes byte for byte.
            if (!done) Attribute(s.name + ".hex", QString::fromStdString(toHex(raw)));
        }
        if (rec.fields < layout.FieldCount()) Attribute("fields", QString::number(rec.fields));
        if (layout.element == "group" && !rec.groupEnds) Attribute("end", "false");
    }

    // Slots builds attrs_, which is shared, so the start tag is written before the children reuse
    // it. Indentation is two spaces per level.
    void Element(const Rec& rec, const std::vector<Rec>& children, int depth) {
        const QString indent(depth * 2, ' ');
        attrs_.clear();
        std::vector<std::pair<std::string, QString>> elements;
        Slots(rec, &elements);
        out_ += indent + "<" + QString::fromStdString(rec.layout->element) + attrs_;
        if (elements.empty() && children.empty()) {
            out_ += "/>\n";
            return;
        }
        out_ += ">\n";
        for (const auto& e : elements) {
            const QString name = QString::fromStdString(e.first);
            out_ += indent + "  <" + name + ">" + Escape(e.second, false) + "</" + name + ">\n";
        }
        for (const Rec& child : children) Element(child, child.children, depth + 1);
        out_ += indent + "</" + QString::fromStdString(rec.layout->element) + ">\n";
    }

    int codePage_;
    QString out_;
    QString attrs_;
};

}  // namespace

// The same as the overload below, without collecting warnings.
bool CompilePageSource(const QByteArray& source, const std::string& fileName, int codePage,
                       std::string* stream, PageSourceError* error) {
    return CompilePageSource(source, fileName, codePage, stream, error, nullptr);
}

// Both the error and the warnings are cleared first. The stream is written only on success, and a
// null error pointer still gets a local record to fill.
bool CompilePageSource(const QByteArray& source, const std::string& fileName, int codePage,
                       std::string* stream, PageSourceError* error, std::vector<PageSourceError>* warnings) {
    if (warnings) warnings->clear();
    PageSourceError local;
    PageSourceError* err = error ? error : &local;
    *err = PageSourceError();
    TreeReader reader(fileName, err);
    std::unique_ptr<Node> root = reader.Read(source);
    if (!root) return false;
    Compiler compiler(fileName, codePage, err, warnings);
    std::string out;
    if (!compiler.Page(*root, &out)) return false;
    if (stream) *stream = std::move(out);
    return true;
}

bool DecompilePageStream(const std::string& stream, int codePage, QByteArray* source, std::string* error) {
    std::string local;
    std::string* err = error ? error : &local;
    err->clear();
    if (stream.size() > kMaxStreamBytes) {
        *err = "the page stream is longer than " + std::to_string(kMaxStreamBytes) + " bytes";
        return false;
    }
    StreamReader reader(stream, err);
    Rec header;
    std::vector<Rec> records;
    if (!reader.Page(&header, &records)) return false;
    // A header that ends early is accepted only when no records follow it, matching the compiler's
    // rule.
    if (header.fields < header.layout->FieldCount() && !records.empty()) {
        *err = "byte 0: the page header ends early";
        return false;
    }
    Writer writer(codePage);
    const QByteArray text = writer.Document(header, nest(std::move(records)));
    if (source) *source = text;
    return true;
}
