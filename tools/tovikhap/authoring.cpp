// tovikhap compile and decompile: the readable page source to a page stream and back.
//
//   tovikhap compile SRC.xml -o OUT.hap [--codepage CP] [--offline]
//   tovikhap decompile [--codepage CP] IN.hap
//
// Errors print "file:line:column: message" (compile) or "file: byte N: message" (decompile) on
// stderr and exit 1; wrong use exits 2. Warnings ("file:line:column: warning: message") leave the
// page compiled.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "reader/pagesource.h"

namespace {

constexpr const char* kCompileUsage =
    "usage: tovikhap compile SRC.xml -o OUT.hap [--codepage CP] [--offline]\n";
constexpr const char* kDecompileUsage = "usage: tovikhap decompile [--codepage CP] IN.hap\n";

// What was wrong, then the usage of that one command.
int wrongUse(const char* usage, const std::string& problem) {
    std::fprintf(stderr, "tovikhap: %s\n%s", problem.c_str(), usage);
    return 2;
}

bool codePageArg(const char* text, int* codePage) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || !platform::IsSupportedCodePage(static_cast<int>(v))) return false;
    *codePage = static_cast<int>(v);
    return true;
}

bool readAll(const std::string& path, QByteArray* bytes) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// The page as its cached copy shows it, without the page server: every placeholder is left out, a
// list with its "no submission" entry; "$${" is the plain "${" as the server makes it.
QByteArray WithoutPlaceholders(const QByteArray& source) {
    QByteArray out;
    out.reserve(source.size());
    for (int pos = 0; pos < source.size();) {
        if (source.mid(pos, 3) == "$${") {
            out += "${";
            pos += 3;
            continue;
        }
        if (source.mid(pos, 2) != "${") {
            out += source[pos++];
            continue;
        }
        // A placeholder ends on its own line; one that does not end is text.
        const int close = source.indexOf('}', pos + 2);
        const int newline = source.indexOf('\n', pos + 2);
        if (close < 0 || (newline >= 0 && newline < close)) {
            out += source[pos++];
            continue;
        }
        const QByteArray inside = source.mid(pos + 2, close - pos - 2).trimmed();
        pos = close + 1;
        if (inside.startsWith("#each")) {
            // The list goes whole, with its "no submission" entry.
            const int end = source.indexOf("${#end}", pos);
            pos = end < 0 ? static_cast<int>(source.size()) : end + 7;
        }
    }
    return out;
}

}  // namespace

int TovikhapCompile(int argc, char** argv) {
    std::string in, out;
    int codePage = platform::CP_UTF8;
    bool offline = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o") {
            if (i + 1 >= argc)
                return wrongUse(kCompileUsage, "-o needs the name of the page stream to write");
            if (!out.empty()) return wrongUse(kCompileUsage, "-o is given twice");
            out = argv[++i];
        } else if (arg == "--codepage") {
            if (i + 1 >= argc || !codePageArg(argv[++i], &codePage))
                return wrongUse(kCompileUsage, "--codepage needs one of 65001, 932, 936, 950, 1252, 28591");
        } else if (arg == "--offline") {
            offline = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return wrongUse(kCompileUsage, "unknown option " + arg);
        } else if (in.empty()) {
            in = arg;
        } else {
            return wrongUse(kCompileUsage, "one page source at a time; " + arg + " is a second one");
        }
    }
    if (in.empty()) return wrongUse(kCompileUsage, "name the page source to compile");
    if (out.empty()) return wrongUse(kCompileUsage, "name the page stream to write with -o OUT.hap");
    QByteArray source;
    if (!readAll(in, &source)) {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    if (offline) source = WithoutPlaceholders(source);
    std::string stream;
    PageSourceError error;
    std::vector<PageSourceError> warnings;
    const bool compiled = CompilePageSource(source, in, codePage, &stream, &error, &warnings);
    for (const PageSourceError& warning : warnings)
        std::fprintf(stderr, "%s:%d:%d: warning: %s\n", warning.file.c_str(), warning.line, warning.column,
                     warning.message.c_str());
    if (!compiled) {
        std::fprintf(stderr, "%s\n", error.Text().c_str());
        return 1;
    }
    // A failed write leaves no half page behind.
    QSaveFile file(QString::fromStdString(out));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(stream.data(), static_cast<qint64>(stream.size())) != static_cast<qint64>(stream.size()) ||
        !file.commit()) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 1;
    }
    return 0;
}

int TovikhapDecompile(int argc, char** argv) {
    std::string in;
    int codePage = platform::CP_UTF8;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--codepage") {
            if (i + 1 >= argc || !codePageArg(argv[++i], &codePage))
                return wrongUse(kDecompileUsage, "--codepage needs one of 65001, 932, 936, 950, 1252, 28591");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return wrongUse(kDecompileUsage, "unknown option " + arg);
        } else if (in.empty()) {
            in = arg;
        } else {
            return wrongUse(kDecompileUsage, "one page stream at a time; " + arg + " is a second one");
        }
    }
    if (in.empty()) return wrongUse(kDecompileUsage, "name the page stream to decompile");
    QByteArray stream;
    if (!readAll(in, &stream)) {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    QByteArray source;
    std::string error;
    if (!DecompilePageStream(stream.toStdString(), codePage, &source, &error)) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    return std::fwrite(source.constData(), 1, static_cast<std::size_t>(source.size()), stdout) ==
                   static_cast<std::size_t>(source.size())
               ? 0
               : 1;
}
