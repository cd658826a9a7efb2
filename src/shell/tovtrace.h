#pragma once
// The trace: one JSON object per line, appended to a file as things happen, so that tests and
// administrators outside the process can follow what the browser shows and does. Lines are written
// whole with one write each (nothing waits in a buffer); every function may be called from any
// thread and does nothing while no trace is open. Passwords and keys are never written.
// The fields are listed in README.md.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class CTovikPage;

namespace tovtrace {

// One line under construction: "time" and "event" first, then the fields in the order added.
class Line {
  public:
    explicit Line(const char* event);

    Line& Add(const char* key, const QString& value);
    Line& Add(const char* key, const char* value) { return Add(key, QString::fromUtf8(value)); }
    Line& Add(const char* key, long long value);
    Line& Add(const char* key, int value) { return Add(key, static_cast<long long>(value)); }
    Line& Add(const char* key, const QStringList& values);
    // An object of text values, in the order given.
    Line& Add(const char* key, const std::vector<std::pair<QString, QString>>& values);
    // A result code as the program shows it: "0x110223" ("0x0" for success).
    Line& AddCode(const char* key, std::uint32_t code);

    // Appends the line to the trace (nothing when none is open).
    void Write();
    // The object as written, without the line end.
    std::string Text() const { return json_ + "}"; }

  private:
    void Key(const char* key);
    std::string json_;
};

// Opens `path` for appending (created owner-only when missing) and writes a "start" line. A trace
// already open is closed first. False with `error` filled when the file cannot be opened.
bool Open(const std::string& path, std::string* error = nullptr);
// Writes a "stop" line and closes.
void Close();
bool IsOpen();

// "--trace FILE" or "--trace=FILE" taken out of the arguments. Missing: the option is there
// without a file name (it is taken out all the same).
enum class Option { None, Taken, Missing };
Option TakeOption(std::vector<std::string>& arguments, std::string* path);

// Values that must never appear (keys from the configuration); asked at each request.
void SetSecretSource(std::function<std::vector<std::string>()> source);

// ---- Events ----

void StartupDone();
void StartupFailed(std::uint32_t code);
// A page on show in `view` ("main", "popup", "head", "foot"; "none" for a page that only runs).
void PageShown(const CTovikPage& page, const char* view);
// Runs a modal dialog through `run`, with a "dialog" line before it and an "answer" line after.
int RunDialog(QDialog& dialog, const std::function<int()>& run);
// A message box: its "message" line, then its "answer" line with the button that closed it.
void MessageShown(const QString& title, const QString& text, const QStringList& buttons);
void MessageAnswered(const QString& title, const QString& button);
// A Yes/No question box over the active window, traced; true for Yes.
bool AskYesNo(const QString& title, const QString& text);
// A request handed to the server link: its type and text (address "?" parameters, in the request
// code page). Values of password inputs on show and secret settings are masked.
void RequestSent(std::uint32_t type, std::uint32_t index, const std::string& text);
// How the link ended a request: 0 a page came, else the failure code.
void RequestResult(std::uint32_t code);
// A cached page file is about to be read (start page, link or fallback); `path` is its file.
void CachedPageOpened(const std::string& path);
// A failure reported to the communication-error policy (link, page stream or other).
void Error(std::uint32_t code, std::uintptr_t detail);

// ---- Pieces, for tests ----

// The request's parameters (decoded) with secrets masked: a parameter is masked when its name is
// one of `secretNames` or its value is one of `secretValues` (empty ones never match), and the
// password of a "scheme://user:password@host" value always.
std::vector<std::pair<QString, QString>> RequestParameters(const std::string& query,
                                                           const std::vector<std::string>& secretNames,
                                                           const std::vector<std::string>& secretValues);
constexpr const char* kMasked = "***";

// The text of an "error" line: the message as the error dialog shows it, its code filled in.
QString ErrorText(std::uint32_t code, std::uintptr_t detail);

// What a dialog shows: its title, texts (labels and read-only text boxes), list items and the
// buttons it offers, as the "dialog" line carries them.
struct DialogFace {
    QString title;
    QString text;
    QStringList items;
    QStringList buttons;
};
DialogFace DescribeDialog(const QDialog& dialog);

}  // namespace tovtrace
