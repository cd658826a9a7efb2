// tovikhap compile and decompile: the readable page source to a page stream and back.
//
//   tovikhap compile SRC.xml -o OUT.hap [--codepage CP]
//   tovikhap decompile [--codepage CP] IN.hap
//
// Errors print "file:line:column: message" (compile) or "file: byte N: message" (decompile) on
// stderr and exit 1; wrong use exits 2.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "reader/pagesource.h"

namespace {

int wrongUse() {
    std::fputs(
        "usage: tovikhap compile SRC.xml -o OUT.hap [--codepage CP]\n"
        "       tovikhap decompile [--codepage CP] IN.hap\n",
        stderr);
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

}  // namespace

int TovikhapCompile(int argc, char** argv) {
    std::string in, out;
    int codePage = platform::CP_UTF8;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc && out.empty()) {
            out = argv[++i];
        } else if (arg == "--codepage" && i + 1 < argc) {
            if (!codePageArg(argv[++i], &codePage)) return wrongUse();
        } else if (arg.size() > 1 && arg[0] == '-') {
            return wrongUse();
        } else if (in.empty()) {
            in = arg;
        } else {
            return wrongUse();
        }
    }
    if (in.empty() || out.empty()) return wrongUse();
    QByteArray source;
    if (!readAll(in, &source)) {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    std::string stream;
    PageSourceError error;
    if (!CompilePageSource(source, in, codePage, &stream, &error)) {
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
        if (arg == "--codepage" && i + 1 < argc) {
            if (!codePageArg(argv[++i], &codePage)) return wrongUse();
        } else if (arg.size() > 1 && arg[0] == '-') {
            return wrongUse();
        } else if (in.empty()) {
            in = arg;
        } else {
            return wrongUse();
        }
    }
    if (in.empty()) return wrongUse();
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
