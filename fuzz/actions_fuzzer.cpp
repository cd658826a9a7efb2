// Action texts and value references from anywhere: conditions, arithmetic, string functions and
// substitution end without a crash, and nothing they produce outgrows the value limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "page/actiontext.h"
#include "page/texthelpers.h"
#include "page/valueref.h"

namespace {

// A page whose controls answer every name with a text that looks like syntax.
class HostileScope : public pageaction::ReferenceScope {
  public:
    bool ControlValue(std::string_view name, std::string_view, std::string* value) const override {
        *value = "{=v}" + std::string(name.substr(0, 8)) + ")||(1";
        return true;
    }
    std::string MenuChoice() const override { return "1;2"; }
    std::string SelectedLine() const override { return "{x}  "; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the code page; texts are never longer than an action text.
    static const int kCodePages[] = {65001, 932, 936, 950, 1252};
    tovik::SetProgramCodePage(kCodePages[data[0] % 5]);
    const std::string text(reinterpret_cast<const char*>(data + 1),
                           std::min<std::size_t>(size - 1, pageaction::kActionTextBytes));
    HostileScope scope;
    pageaction::SetVariable("v", text.substr(0, 64));

    const pageaction::MarkedText marked(text);
    pageaction::EvaluateCondition(marked);
    pageaction::EvaluateArithmetic(marked);
    for (const pageaction::MarkedText& statement : pageaction::SplitStatements(marked)) {
        const pageaction::MarkedText functions = pageaction::SubstituteFunctions(statement, &scope);
        const pageaction::MarkedText numeric = pageaction::SubstituteMarked(functions, true, &scope);
        if (numeric.Size() > pageaction::kValueBytes) std::abort();
        pageaction::EvaluateCondition(pageaction::ReplaceEventWords(numeric, data[0] % 14));
    }
    if (pageaction::ResolveValue(text, &scope).size() > pageaction::kValueBytes) std::abort();
    if (pageaction::SubstituteValues(text, false, &scope).size() > pageaction::kValueBytes) std::abort();
    return 0;
}
