#include "shell/tovtrace.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "comm/messagecenter.h"
#include "controls/controlinput.h"
#include "controls/controlkinds.h"
#include "controls/controlsubxml.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "script/scripthost.h"
#include "shell/commpolicy.h"

namespace tovtrace {
namespace {

constexpr int kPasswordInput = 2;

struct State {
    std::mutex mutex;
    int fd = -1;
    std::function<std::vector<std::string>()> secrets;
};

State& state() {
    static State s;
    return s;
}

void appendString(std::string& out, const QString& text) {
    out += tovik::QuoteJson(text.toUtf8().toStdString());
}

// Text in the program's code page, readable; bytes it cannot convert are read as Latin-1.
QString readable(const std::string& bytes) {
    if (bytes.empty()) return {};
    const QString wide = tovik::ToWide(bytes, bytes.size() + 1);
    return wide.isEmpty() ? QString::fromLatin1(bytes.data(), static_cast<int>(bytes.size())) : wide;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The password inputs of a page and of the pages its holders show.
void collectPasswords(const CTovikPage* page, std::vector<std::string>* names,
                      std::vector<std::string>* values, int depth = 0) {
    if (!page || depth > 4) return;
    for (CControl* control : page->inputs) {
        if (!control || control->kind != kKindInput) continue;
        auto* input = static_cast<CControlInput*>(control);
        if (input->inputType != kPasswordInput) continue;
        names->push_back(input->name);
        names->push_back(input->param);
        values->push_back(input->value);
        values->push_back(input->committedValue);
        values->push_back(PageHooks::Get().InputText(control));
    }
    for (CControl* holder : page->subPages)
        if (auto* subxml = dynamic_cast<CControlSubxml*>(holder))
            collectPasswords(dynamic_cast<const CTovikPage*>(subxml->innerPage), names, values, depth + 1);
}

bool listed(const std::vector<std::string>& list, const std::string& value) {
    return !value.empty() && std::find(list.begin(), list.end(), value) != list.end();
}

// "scheme://user:password@host..." with the password masked.
QString maskUserInfo(const QString& value) {
    const int scheme = value.indexOf(QStringLiteral("://"));
    if (scheme < 0) return value;
    const int hostEnd = value.indexOf(QLatin1Char('/'), scheme + 3);
    const int at = value.lastIndexOf(QLatin1Char('@'), hostEnd < 0 ? -1 : hostEnd);
    if (at <= scheme) return value;
    const int colon = value.indexOf(QLatin1Char(':'), scheme + 3);
    if (colon < 0 || colon > at) return value;
    return value.left(colon + 1) + QLatin1String(kMasked) + value.mid(at);
}

QString decode(const std::string& part) {
    std::string bytes = part;
    std::replace(bytes.begin(), bytes.end(), '+', ' ');
    return readable(QByteArray::fromPercentEncoding(QByteArray::fromStdString(bytes)).toStdString());
}

QString hexCode(std::uint32_t code) {
    return QStringLiteral("0x") + QString::number(code, 16).toUpper();
}

}  // namespace

// ---- Line ----

Line::Line(const char* event) {
    json_ = "{\"time\":";
    appendString(json_, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    json_ += ",\"event\":";
    appendString(json_, QString::fromUtf8(event));
}

void Line::Key(const char* key) {
    json_ += ',';
    appendString(json_, QString::fromUtf8(key));
    json_ += ':';
}

Line& Line::Add(const char* key, const QString& value) {
    Key(key);
    appendString(json_, value);
    return *this;
}

Line& Line::Add(const char* key, long long value) {
    Key(key);
    json_ += std::to_string(value);
    return *this;
}

Line& Line::Add(const char* key, const QStringList& values) {
    Key(key);
    json_ += '[';
    for (int i = 0; i < values.size(); ++i) {
        if (i) json_ += ',';
        appendString(json_, values[i]);
    }
    json_ += ']';
    return *this;
}

Line& Line::Add(const char* key, const std::vector<std::pair<QString, QString>>& values) {
    Key(key);
    json_ += '{';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) json_ += ',';
        appendString(json_, values[i].first);
        json_ += ':';
        appendString(json_, values[i].second);
    }
    json_ += '}';
    return *this;
}

Line& Line::AddCode(const char* key, std::uint32_t code) {
    return Add(key, hexCode(code));
}

void Line::Write() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd < 0) return;
    writeAll(s.fd, json_ + "}\n");
}

// ---- The file ----

bool Open(const std::string& path, std::string* error) {
    Close();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.fd = fd;
    }
    Line("start")
        .Add("program", "TovikBrowser")
        .Add("version", SharedData::kProgramVersion)
        .Add("pid", static_cast<long long>(::getpid()))
        .Write();
    // Script boxes (errors, alerts) are shown by the script host, below the shell.
    scripthost::SetMessageObserver([](const QString& text, const QString& caption, bool closed) {
        if (closed)
            MessageAnswered(caption, QStringLiteral("OK"));
        else
            MessageShown(caption, text, {QStringLiteral("OK")});
    });
    return true;
}

void Close() {
    if (!IsOpen()) return;
    Line("stop").Write();
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ::close(s.fd);
    s.fd = -1;
}

bool IsOpen() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fd >= 0;
}

Option TakeOption(std::vector<std::string>& arguments, std::string* path) {
    static const std::string kOption = "--trace";
    Option found = Option::None;
    for (std::size_t i = 0; i < arguments.size();) {
        const std::string& argument = arguments[i];
        if (argument == kOption) {
            const bool value =
                i + 1 < arguments.size() && !arguments[i + 1].empty() && arguments[i + 1][0] != '-';
            found = value ? Option::Taken : Option::Missing;
            if (value) *path = arguments[i + 1];
            arguments.erase(arguments.begin() + static_cast<long>(i),
                            arguments.begin() + static_cast<long>(i + (value ? 2 : 1)));
        } else if (argument.rfind(kOption + "=", 0) == 0) {
            const std::string value = argument.substr(kOption.size() + 1);
            found = value.empty() ? Option::Missing : Option::Taken;
            if (!value.empty()) *path = value;
            arguments.erase(arguments.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    return found;
}

void SetSecretSource(std::function<std::vector<std::string>()> source) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.secrets = std::move(source);
}

// ---- Events ----

void StartupDone() {
    Line("startup").Add("result", "done").Write();
}

void StartupFailed(std::uint32_t code) {
    Line("startup").Add("result", "failed").AddCode("code", code).Write();
}

void PageShown(const CTovikPage& page, const char* view) {
    if (!IsOpen()) return;
    Line("page")
        .Add("name", readable(page.name))
        .Add("kind", static_cast<int>(page.kind))
        .Add("view", view)
        .Add("controls", static_cast<long long>(page.Added().size()))
        .Write();
}

DialogFace DescribeDialog(const QDialog& dialog) {
    DialogFace face;
    face.title = dialog.windowTitle();
    QStringList texts;
    // Children in creation order, which is the order the dialogs lay them out in.
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (!child->isVisibleTo(&dialog)) continue;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            if (!label->text().isEmpty()) texts << label->text();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(child)) {
            if (plain->isReadOnly() && !plain->toPlainText().isEmpty()) texts << plain->toPlainText();
        } else if (auto* rich = qobject_cast<QTextEdit*>(child)) {
            if (rich->isReadOnly() && !rich->toPlainText().isEmpty()) texts << rich->toPlainText();
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            if (!button->text().isEmpty()) face.buttons << button->text();
        } else if (auto* list = qobject_cast<QAbstractItemView*>(child)) {
            if (QAbstractItemModel* model = list->model())
                for (int row = 0; row < model->rowCount(list->rootIndex()); ++row)
                    face.items << model->index(row, 0, list->rootIndex()).data().toString();
        }
    }
    face.text = texts.join(QLatin1Char('\n'));
    return face;
}

int RunDialog(QDialog& dialog, const std::function<int()>& run) {
    if (!IsOpen()) return run();
    const DialogFace face = DescribeDialog(dialog);
    Line line("dialog");
    line.Add("title", face.title).Add("type", dialog.metaObject()->className()).Add("text", face.text);
    if (!face.items.isEmpty()) line.Add("items", face.items);
    line.Add("buttons", face.buttons).Write();

    // The button that ended the dialog, when a click did.
    QString clicked;
    QObject watch;  // the connections end with it
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        QObject::connect(button, &QAbstractButton::clicked, &watch,
                         [&clicked, button] { clicked = button->text(); });
    const int answer = run();
    Line answered("answer");
    answered.Add("title", face.title).Add("answer", answer);
    if (!clicked.isEmpty()) answered.Add("button", clicked);
    answered.Write();
    return answer;
}

void MessageShown(const QString& title, const QString& text, const QStringList& buttons) {
    Line("message").Add("title", title).Add("text", text).Add("buttons", buttons).Write();
}

void MessageAnswered(const QString& title, const QString& button) {
    Line("answer").Add("title", title).Add("button", button).Write();
}

bool AskYesNo(const QString& title, const QString& text) {
    MessageShown(title, text, {QStringLiteral("Yes"), QStringLiteral("No")});
    const bool yes = QMessageBox::question(QApplication::activeModalWidget(), title, text,
                                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    MessageAnswered(title, yes ? QStringLiteral("Yes") : QStringLiteral("No"));
    return yes;
}

std::vector<std::pair<QString, QString>> RequestParameters(const std::string& query,
                                                           const std::vector<std::string>& secretNames,
                                                           const std::vector<std::string>& secretValues) {
    std::vector<std::pair<QString, QString>> out;
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        const std::string rawName = pair.substr(0, equals);
        const std::string rawValue = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
        const QString name = decode(rawName);
        const QString value = decode(rawValue);
        const std::string valueBytes =
            QByteArray::fromPercentEncoding(QByteArray::fromStdString(rawValue)).toStdString();
        const bool secret = listed(secretNames, name.toStdString()) || listed(secretNames, rawName) ||
                            listed(secretValues, valueBytes) || listed(secretValues, value.toStdString());
        out.emplace_back(name, secret ? QString::fromLatin1(kMasked) : maskUserInfo(value));
    }
    return out;
}

void RequestSent(std::uint32_t type, std::uint32_t index, const std::string& text) {
    if (!IsOpen()) return;
    std::vector<std::string> names, values;
    {
        State& s = state();
        std::function<std::vector<std::string>()> source;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            source = s.secrets;
        }
        if (source) values = source();
    }
    collectPasswords(CTovikPage::Current(), &names, &values);
    collectPasswords(CTovikPage::PageUnderDialog(), &names, &values);

    const std::size_t question = text.find('?');
    const std::string address = text.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : text.substr(question + 1);
    QString shownAddress = maskUserInfo(readable(address));
    if (listed(values, address)) shownAddress = QString::fromLatin1(kMasked);
    Line("request")
        .Add("type", static_cast<long long>(type))
        .Add("index", static_cast<long long>(index))
        .Add("address", shownAddress)
        .Add("params", RequestParameters(query, names, values))
        .Write();
}

void CachedPageOpened(const std::string& path) {
    if (!IsOpen()) return;
    const std::size_t slash = path.find_last_of('/');
    Line("open").Add("file", readable(slash == std::string::npos ? path : path.substr(slash + 1))).Write();
}

void RequestResult(std::uint32_t code) {
    Line("result").AddCode("code", code).Write();
}

QString ErrorText(std::uint32_t code, std::uintptr_t detail) {
    // What the error dialog shows: its own text for a few codes, else the entry with the code.
    const QString own = shell::ErrorDialogText(code, detail);
    return own.isEmpty() ? QString::fromStdString(comm::GetMessageText(code, true)) : own;
}

void Error(std::uint32_t code, std::uintptr_t detail) {
    if (!IsOpen()) return;
    const std::uint32_t group = code >> 16;
    const char* source = group >= 0x11 && group <= 0x15                 ? "link"
                         : (group == 0x16 && (code & 0xFF00) == 0x0300) ? "page-stream"
                                                                        : "other";
    Line("error")
        .AddCode("code", code)
        .Add("source", source)
        .Add("detail", static_cast<long long>(detail))
        .Add("text", ErrorText(code, detail))
        .Write();
}

}  // namespace tovtrace
