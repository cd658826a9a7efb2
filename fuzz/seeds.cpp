// Writes the fuzzers' starting corpus: the demo pages, every example of the authoring guide and
// the page streams the tests build by hand, as page streams (page_fuzzer) and as reply frames,
// plain, compressed and encrypted (frames_fuzzer).
//
// Also the inputs of the other readers: page sources (pagesource), a settings file (settings),
// client requests to the page server (requests) and upload streams (uploads).
//
//   fuzz_seeds SOURCE_DIR OUT_DIR

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "reader/pagecodec.h"
#include "reader/pagesource.h"
#include "reader/tovikparser.h"
#include "shell/tovikconfig.h"
#include "support/pagestreams.h"

namespace {

using Named = std::pair<std::string, std::string>;  // file name, page stream

// Streams assembled by hand with the pagestreams helpers. Each pair's name becomes the seed's file
// name.
std::vector<Named> HandMadeStreams() {
    namespace ps = pagestreams;
    std::vector<Named> all;
    all.emplace_back("header", ps::header().bytes);
    all.emplace_back("dialog", ps::header(2, 20, 6).bytes);
    {
        ps::Stream s = ps::startPage();
        ps::placedText(s, 2, 1, "Hello", "greeting");
        ps::placedButton(s, 2, 3, "next");
        all.emplace_back("start", s.bytes);
    }
    // One stream per listed input type, each with a label in front. Type 5 alone gets 2 as its
    // fourth argument, so both argument forms are covered.
    for (int type : {0, 2, 4, 5, 6, 7, 8, 9, 11}) {
        ps::Stream s = ps::header();
        ps::text(s, "label");
        ps::input(s, type, "field", type == 5 ? 2 : 0, "group");
        all.emplace_back("input" + std::to_string(type), s.bytes);
    }
    {
        ps::Stream s = ps::header();
        ps::select(s, 3, 2);
        ps::menu(s, 4);
        all.emplace_back("lists", s.bytes);
    }
    {
        ps::Stream s = ps::header();
        ps::compare(s);
        ps::rule(s);
        ps::ruleItem(s);
        ps::ruleAction(s);
        all.emplace_back("compare", s.bytes);
    }
    {
        ps::Stream s = ps::header();
        ps::subPage(s, "inner", 5);
        ps::text(s, "inside");
        all.emplace_back("subpage", s.bytes);
    }
    return all;
}

// Returns false only when the file cannot be opened.
bool ReadAll(const QString& path, QByteArray* bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    *bytes = file.readAll();
    return true;
}

// Page sources: the examples' pages and the guide's examples (fragments go into a page).
std::vector<Named> CompiledSources(const QString& sourceDir) {
    std::vector<Named> all;
    // A source that compiles is added under its name. A refused source has its error printed and
    // is skipped, so one bad example does not stop the others.
    auto compile = [&all](const QByteArray& source, const std::string& name) {
        std::string stream;
        PageSourceError error;
        if (CompilePageSource(source, name, 65001, &stream, &error))
            all.emplace_back(name, stream);
        else
            std::fprintf(stderr, "fuzz_seeds: %s\n", error.Text().c_str());
    };
    // Recurses through examples for every .xml file, naming each seed "example-" plus the file's
    // base name.
    QDirIterator pages(sourceDir + "/examples", {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString path = pages.next();
        QByteArray source;
        if (ReadAll(path, &source)) compile(source, "example-" + QFileInfo(path).baseName().toStdString());
    }
    QByteArray guide;
    if (ReadAll(sourceDir + "/docs/authoring.md", &guide)) {
        int n = 0;
        // Finds each fenced xml block in the guide. Start skips the seven characters of the fence
        // and its newline, and the block runs to the next fence. Searching again from at + 1 moves
        // on to the next block. Fragments without "<page" are wrapped in a page, and the blocks
        // are numbered guide1, guide2 and so on in order of appearance.
        for (int at = guide.indexOf("```xml\n"); at >= 0; at = guide.indexOf("```xml\n", at + 1)) {
            const int start = at + 7;
            QByteArray xml = guide.mid(start, guide.indexOf("```", start) - start);
            if (!xml.contains("<page")) xml = "<page>" + xml + "</page>";
            compile(xml, "guide" + std::to_string(++n));
        }
    }
    return all;
}

// True only when the file opens and every byte is written.
bool Write(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// The frames of a reply that carries `content`.
std::string Framed(const std::string& content, bool encrypt, bool compress) {
    // A type 1 reply with id 1. An empty string signals an Init or build failure, and main treats
    // an empty result as a write failure.
    CTovikParser parser;
    if (parser.Init(pagecodec::DefaultKey()) != 0) return {};
    CTovikParser::Message message;
    message.id = 1;
    message.type = 1;
    message.encrypt = encrypt;
    message.compress = compress;
    // The buffer starts at kDataBytes and only the length bytes reported by BuildRequest are
    // returned.
    std::vector<std::uint8_t> out(CTovikParser::kDataBytes);
    std::size_t length = 0;
    if (parser.BuildRequest(content, &message, out.data(), out.size(), &length) != 0) return {};
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// Most significant byte first: 0x01020304 becomes the bytes 01 02 03 04.
std::string bigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// An upload stream: request text, then each file's send name, disk name, bytes and trailer.
std::string UploadStream(const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& files) {
    // The text comes first, after its 4-byte length. Each file's name is then written twice, as
    // send name and disk name, followed by its length-prefixed bytes and four zero bytes. For
    // example, "two.bin" with two bytes adds 7, "two.bin", 7, "two.bin", 2, 01 02, 0.
    std::string s = bigEndian32(static_cast<std::uint32_t>(text.size())) + text;
    for (const auto& [name, bytes] : files)
        s += bigEndian32(static_cast<std::uint32_t>(name.size())) + name +
             bigEndian32(static_cast<std::uint32_t>(name.size())) + name +
             bigEndian32(static_cast<std::uint32_t>(bytes.size())) + bytes + std::string(4, '\0');
    return s;
}

// A request message as the browser sends it: type 1 page, 2 data, 3 upload.
std::string RequestFrames(std::uint8_t type, const std::string& content, bool encrypt) {
    // Same building as Framed, but with id 3, the given type, and compress left unset here.
    CTovikParser parser;
    if (parser.Init(pagecodec::DefaultKey()) != 0) return {};
    CTovikParser::Message message;
    message.id = 3;
    message.type = type;
    message.encrypt = encrypt;
    std::vector<std::uint8_t> out(CTovikParser::kDataBytes);
    std::size_t length = 0;
    if (parser.BuildRequest(content, &message, out.data(), out.size(), &length) != 0) return {};
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// Writes the seeds for the four reader fuzzers. ok is chained with &&, so after the first failure
// the remaining writes are skipped and false is returned.
bool WriteReaderSeeds(const QString& sourceDir, const QString& out) {
    for (const char* folder : {"pagesource", "settings", "requests", "uploads"})
        if (!QDir().mkpath(out + "/" + folder)) return false;
    bool ok = true;
    QDirIterator pages(sourceDir + "/examples", {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString path = pages.next();
        QByteArray source;
        if (ReadAll(path, &source))
            ok = ok && Write(out + "/pagesource/" + QFileInfo(path).fileName(), source.toStdString());
    }
    {
        // The old file is removed first, so Load starts from the defaults. ServerAddress is then
        // set, and the serialized settings become the seed.
        const QString path = out + "/settings/setting.dat";
        QFile::remove(path);
        Config config(path.toStdString());
        config.Load();  // a missing file is written with the defaults
        config.SetText(Config::IndexOf("ServerAddress"), "127.0.0.1");
        ok = ok && Write(path, config.Serialize());
    }
    const std::vector<std::pair<std::string, std::string>> files = {{"a/one.txt", "1"},
                                                                    {"two.bin", "\x01\x02"}};
    // The two-file upload stream is also reused below as the content of both upload requests.
    const std::string upload = UploadStream("page?_si=T1&_form=f&v=%41", files);
    ok = ok && Write(out + "/uploads/two-files", upload);
    ok = ok && Write(out + "/uploads/text-only", UploadStream("page?a=1&b", {}));
    const struct {
        const char* name;
        std::uint8_t type;
        std::string content;
        bool encrypt;
    } requests[] = {
        {"page", 1, "home?_si=T1&_cp=932&name=%82%A0", false},
        {"page-aes", 1, "home?_si=T1", true},
        {"start", 1, "?_si=T1", false},
        {"data", 2, "data/list.csv?_si=T1", false},
        {"upload", 3, upload, false},
        {"upload-aes", 3, upload, true},
    };
    for (const auto& r : requests) {
        const std::string frames = RequestFrames(r.type, r.content, r.encrypt);
        // Each request file holds the same message twice in a row, so the server reads a second
        // message on the same connection after answering the first.
        ok = ok && !frames.empty() && Write(out + "/requests/" + r.name, frames + frames);
    }
    return ok;
}

}  // namespace

// Exits with 2 on wrong arguments and with 1 when any seed cannot be written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: fuzz_seeds SOURCE_DIR OUT_DIR\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    // Only the page, frames and lists folders are made here; WriteReaderSeeds makes its own.
    if (!QDir().mkpath(out + "/page") || !QDir().mkpath(out + "/frames") || !QDir().mkpath(out + "/lists")) {
        std::fprintf(stderr, "fuzz_seeds: %s cannot be written\n", argv[2]);
        return 1;
    }
    std::vector<Named> streams = HandMadeStreams();
    for (Named& compiled : CompiledSources(QString::fromLocal8Bit(argv[1])))
        streams.push_back(std::move(compiled));
    int written = 0;
    for (const auto& [name, stream] : streams) {
        const QString base = QString::fromStdString(name);
        // Each stream becomes one .hap file plus four frame files, plain, gzip, aes and aes-gzip;
        // a failure in any of them ends the program.
        bool ok = Write(out + "/page/" + base + ".hap", stream);
        const struct {
            const char* suffix;
            bool encrypt, compress;
        } forms[] = {
            {"plain", false, false}, {"gzip", false, true}, {"aes", true, false}, {"aes-gzip", true, true}};
        for (const auto& form : forms) {
            const std::string frames = Framed(stream, form.encrypt, form.compress);
            ok = ok && !frames.empty() && Write(out + "/frames/" + base + "." + form.suffix, frames);
        }
        if (!ok) {
            std::fprintf(stderr, "fuzz_seeds: %s cannot be written\n", name.c_str());
            return 1;
        }
        ++written;
    }
    // List and option definitions; the first byte is the combo box's kind and page height.
    const char* const lists[] = {
        "\x01"
        "A:Apples;B:Pears",
        "\x05"
        "{startx=12}{starty=3}{scope=2}{disable=2:,9}{title:1=Bins {comboxpage:1;3};a;b;c;d",
        "\x09"
        "1:A:Apples:7:long:4901:4902:1:0:2:0:3:crate;2:B:Pears",
        "\x0b"
        "12",
        "\x04"
        "{title}=Damage;D1:Dented:side;D2:Wet;{=sql:bins}",
    };
    // The first byte is bit 0 for a picker, bit 1 for numeric, and page rows from bit 2 up. For
    // example, 0x05 is a picker with one row and 0x0b a numeric picker with two. Each first byte
    // is a separate literal, so a following hex digit such as A cannot become part of the escape.
    int listCount = 0;
    for (const char* list : lists) {
        if (!Write(out + "/lists/list" + QString::number(++listCount), list)) {
            std::fputs("fuzz_seeds: the list seeds cannot be written\n", stderr);
            return 1;
        }
    }
    if (!WriteReaderSeeds(QString::fromLocal8Bit(argv[1]), out)) {
        std::fprintf(stderr, "fuzz_seeds: the reader seeds cannot be written\n");
        return 1;
    }
    // The count covers only the page streams, not the list or reader seeds.
    std::printf("fuzz_seeds: %d page streams\n", written);
    return 0;
}
