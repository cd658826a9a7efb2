#pragma once
// The readable page source (XML) that application authors write, and its translation to and from
// the page stream the browser reads.

#include <QByteArray>
#include <string>

struct PageSourceError {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;  // what was expected
    // "file:line:column: message"
    std::string Text() const;
};

// Compiles one page source into a page stream with texts in `codePage`. False with `error` filled
// when the source is not valid.
bool CompilePageSource(const QByteArray& source, const std::string& fileName, int codePage,
                       std::string* stream, PageSourceError* error);

// Writes the source of a page stream; compiling it again gives the same bytes.
bool DecompilePageStream(const std::string& stream, int codePage, QByteArray* source, std::string* error);
