#pragma once
// The readable page source (XML) that application authors write, and its translation to and from
// the page stream the browser reads.

#include <QByteArray>
#include <string>
#include <vector>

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
// The same; `warnings` receives what compiles but will not work as written (an action text with
// a word the browser does not know, such as "onclik").
bool CompilePageSource(const QByteArray& source, const std::string& fileName, int codePage,
                       std::string* stream, PageSourceError* error, std::vector<PageSourceError>* warnings);

// Writes the source of a page stream; compiling it again gives the same bytes.
bool DecompilePageStream(const std::string& stream, int codePage, QByteArray* source, std::string* error);
