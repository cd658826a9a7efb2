#pragma once
// Placeholders in page sources that the server fills before it compiles a page: parameters of the
// request being answered and lists of stored submissions. Every value is escaped for XML, so it
// can never add markup or attributes to the page. The syntax is described in docs/authoring.md.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pageserver {

using Params = std::vector<std::pair<std::string, std::string>>;  // UTF-8 name and value, in order

// One stored request of a named form.
struct Submission {
    std::string form;
    unsigned long number = 0;  // 1 for the first of its form in this run
    std::string time;          // UTC, "yyyy-MM-dd HH:mm:ss"
    Params params;
};

struct TemplateContext {
    Params request;   // the parameters of the request being answered
    std::string now;  // the time of this request, as a submission's time
    int codePage = 65001;
    // The newest `limit` submissions of `form`, newest first (limit 0: all); `mine`: only those of
    // the terminal that sent this request.
    std::function<std::vector<Submission>(const std::string& form, std::size_t limit, bool mine)> newest;
    std::function<std::size_t(const std::string& form, bool mine)> count;
};

struct TemplateError {
    int line = 0;
    int column = 0;
    std::string message;
};

// True when `source` holds anything the server fills ("${").
bool HasPlaceholders(const std::string& source);

// Fills the placeholders of a UTF-8 page source. False with `error` set (line and column of the
// placeholder, from 1) when a placeholder is malformed.
bool FillTemplate(const std::string& source, const TemplateContext& context, std::string* out,
                  TemplateError* error);

// A value as it may stand in XML text or an attribute: markup characters become entities, line
// feeds and tabs character references, carriage returns vanish and other control characters
// become blanks.
std::string EscapeXml(const std::string& utf8);

}  // namespace pageserver
