/*
 * Interprets a page's action texts, answers value references for a page, copies kept control
 * values into variables, and appends a commit's parameters. RunActionText builds one Interpreter
 * per text. It splits the text into statements of the form "condition(actions)", tests each
 * condition with ConditionHolds, substitutes functions and values in each action, and runs it as a
 * variable assignment or a "{name.method}" call on the page's controls. PageScope is the
 * ReferenceScope through which ResolveValue and SubstituteMarked read a page's controls.
 * Everything outside the page engine is reached through ActionHooks::Get, which falls back to
 * do-nothing defaults while no hooks are installed.
 */
#include "page/pageaction.h"

#include <QDebug>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "page/actiontext.h"
#include "page/configsource.h"
#include "page/control.h"
#include "page/pagehooks.h"
#include "page/requestparams.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/safepath.h"

namespace pageaction {
namespace {

// Check-box, radio and combo-box captions are cut to this many bytes, in the program code page,
// before they are stored as ".value" variables.
constexpr std::size_t kCaptionBytes = 100;  // a caption kept as a variable

// The hooks set by Install, not owned here; null means Get hands out its built-in defaults.
std::atomic<ActionHooks*> g_hooks{nullptr};

// Gives the configured value only when IsSetValue accepts it; it gives the empty string when there
// is no shared data, no config source, or the value is unset.
std::string setting(const char* key) {
    SharedData* shared = SharedData::Instance();
    ConfigSource* config = shared ? shared->Config() : nullptr;
    const std::string value = config ? config->Value(key) : std::string();
    return IsSetValue(value) ? value : std::string();
}

// Exact name match; when two controls share a name the first in the list wins, and null means
// none.
CControl* named(const std::vector<CControl*>& list, std::string_view name) {
    for (CControl* control : list)
        if (control->name == name) return control;
    return nullptr;
}

std::string cutCaption(const std::string& text) {
    return platform::CutText(text, kCaptionBytes, tovik::ProgramCodePage());
}

// Checked members of a check-box group on the page.
int checkedInGroup(const CTovikPage* page, const std::string& group) {
    int checked = 0;
    // Counts over every check box of the page, visible or not.
    for (const CControl* box : page->checkBoxes)
        if (box->GroupName() == group && box->Checked()) ++checked;
    return checked;
}

// Lives for one action text: it collects the unrecognised parts of all statements and remembers
// whether any action started a request.
class Interpreter {
  public:
    Interpreter(CTovikPage* page, CControl* control, int event)
        : page_(page), control_(control), event_(event), scope_(page) {}

    // Example: "ischecked({box.check}=2)" ends in ')', whose matching '(' is at index 9.
    // "ischecked" becomes the condition and "{box.check}=2" the only action. Actions are split at
    // top-level commas, at most kMaxActions of them.
    bool Run(const std::string& text) {
        const MarkedText all(platform::CutText(text, kActionTextBytes, tovik::ProgramCodePage()));
        for (const MarkedText& raw : SplitStatements(all)) {
            const MarkedText statement = raw.Trimmed();
            if (statement.Empty()) continue;
            // The statement is not empty here, so last is a valid index.
            const std::size_t last = statement.Size() - 1;
            const std::size_t open =
                statement.Syntax(last, ')') ? MatchingOpen(statement, last, '(', ')') : std::string::npos;
            // A statement that is not closed by a matched ')' is reported, and the statements
            // after it are skipped; actions already run stay done.
            if (open == std::string::npos) {
                unrecognised(statement.Text());
                break;  // interpretation stops here
            }
            // A false condition skips only this statement, not the rest of the text.
            if (!ConditionHolds(page_, control_, statement.Sub(0, open).Text(), event_)) continue;
            for (const MarkedText& action :
                 SplitTopLevel(statement.Sub(open + 1, last - open - 1), ',', kMaxActions)) {
                // Functions are substituted before the action is parsed, and an action that
                // substitution leaves empty is skipped without a report.
                const MarkedText done = SubstituteFunctions(action, &scope_).Trimmed();
                if (done.Empty()) continue;
                if (!RunOne(done)) unrecognised(done.Text());
            }
        }
        // Unrecognised parts reach the user only when the ScriptDebug setting reads as a nonzero
        // number; otherwise they are dropped.
        if (!unrecognised_.empty() && ReadNumber(setting("ScriptDebug")) != 0)
            ActionHooks::Get().ShowScriptError(kScriptErrorTitle, unrecognised_);
        // True once any "dorequest" ran; the statements after it were still interpreted.
        return navigated_;
    }

  private:
    void unrecognised(const std::string& text) {
        if (!unrecognised_.empty()) unrecognised_ += "\n";
        unrecognised_ += text;
    }

    // One action "{target}" or "{target}=value"; false when it is not understood.
    bool RunOne(const MarkedText& action) {
        // The opening brace must be syntax at position 0, so a brace that came in through a
        // substituted value cannot open a target.
        if (!action.Syntax(0, '{')) return false;
        const std::size_t close = MatchingClose(action, 0, '{', '}');
        if (close == std::string::npos) return false;
        const MarkedText targetText = action.Sub(1, close - 1).Trimmed();
        if (targetText.HasLiteral()) return false;  // values never name a target
        const std::string target = targetText.Text();
        const MarkedText rest = action.Sub(close + 1).Trimmed();
        bool hasValue = false;
        std::string value;
        // Reset for every action, so "url" never encodes the value of an earlier action.
        markedValue_ = MarkedText();
        if (!rest.Empty()) {
            if (!rest.Syntax(0, '=')) return false;
            hasValue = true;
            const MarkedText raw = rest.Sub(1).Trimmed();
            // An arithmetic value is evaluated and kept whole as one literal; any other value has
            // its references substituted with marks kept.
            markedValue_ = IsArithmeticValue(raw) ? MarkedText::Literal(EvaluateArithmeticValue(raw, &scope_))
                                                  : SubstituteMarked(raw, false, &scope_);
            value = markedValue_.Text();
        }
        // "{=total}=5" sets the variable total to "5"; "{=}" or an assignment without "=value" is
        // not understood.
        if (!target.empty() && target.front() == '=') {
            if (!hasValue || target.size() < 2) return false;
            SetVariable(std::string_view(target).substr(1), value);
            return true;
        }
        // The split is at the first dot: "{list.value}=x" gives name "list" and method "value".
        // Without a page no method runs.
        const std::size_t dot = target.find('.');
        if (dot == std::string::npos || !page_) return false;
        return RunMethod(target.substr(0, dot), target.substr(dot + 1), value);
    }

    // Relayout happens only for a nonzero event on a shown page; event 0 changes only the stored
    // state.
    void redraw(CControl* control) {
        if (event_ != 0 && page_->Shown()) control->Relayout(page_);
    }

    // Only visible controls are found. With `unfocused`, the control holding the focus is refused,
    // so "disable" and "visible" never touch it.
    CControl* visibleNamed(const std::string& name, bool unfocused) const {
        CControl* control = named(page_->allVisible, name);
        if (control && unfocused && control == page_->FocusedControl()) return nullptr;
        return control;
    }

    // True means the method was handled; false makes Run report the action. "show" counts as
    // handled for any name, but only "dataicon" with "0" or "1" does anything.
    bool RunMethod(const std::string& name, const std::string& method, const std::string& value) {
        ActionHooks& hooks = ActionHooks::Get();
        if (method == "show") {
            if (name == "dataicon" && (value == "0" || value == "1")) hooks.ShowDataIcon(value);
            return true;
        }
        if (method == "init") {
            // Example: "{colours.init}=r;b" checks the boxes of group colours keyed r or b and
            // unchecks the others. The action is not understood when the group has no box.
            const std::vector<std::string> keys = tovik::Split(value, ';', kMaxActions);
            bool any = false;
            for (CControl* box : page_->checkBoxes) {
                if (box->GroupName() != name) continue;
                any = true;
                box->SetChecked(std::find(keys.begin(), keys.end(), box->Key()) != keys.end());
            }
            return any;
        }
        if (method == "execute") {
            // The lists are searched in this order, and the first list holding the name decides.
            for (const auto* list : {&page_->dataOperations, &page_->sqls, &page_->kind49, &page_->kind50,
                                     &page_->kind51, &page_->files}) {
                if (CControl* control = named(*list, name)) {
                    control->Attach(page_);
                    return true;
                }
            }
            return false;
        }
        // "active" looks only at data operations and "ng" only at inputs. The kEnable flag is set
        // when the value reads as 0, while kNg is set only for exactly "1".
        if (method == "active" || method == "ng") {
            const bool active = method == "active";
            CControl* control = named(active ? page_->dataOperations : page_->inputs, name);
            if (!control) return false;
            control->SetActionFlag(active ? CControl::ActionFlag::kEnable : CControl::ActionFlag::kNg,
                                   active ? ReadNumber(value) == 0 : value == "1");
            return true;
        }
        // Only sql controls write files. A refused path is logged but still counts as handled, so
        // it is not reported as unrecognised script.
        if (method == "writefile" || method == "appendfile") {
            CControl* sql = named(page_->sqls, name);
            if (!sql) return false;
            // Files that page values name stay inside the cache folder.
            SharedData* shared = SharedData::Instance();
            const platform::SafePath path =
                platform::ResolveInside(shared ? shared->CacheFolder() : std::string(), value);
            if (path.ok)
                sql->WriteResultFile(path.path, method == "appendfile");
            else
                qDebug("RunAction: %s refused: %s", value.c_str(), path.error.c_str());
            return true;
        }
        if (method == "play") {
            CControl* hint = named(page_->hints, name);
            if (!hint) return false;
            hint->Attach(page_);
            return true;
        }
        if (method == "url") {
            // "this" stands for the control that fired the event when it is a button; any other
            // name is looked up among the page's buttons.
            CControl* button =
                name == "this" && control_ && control_->AsButton() ? control_ : named(page_->buttons, name);
            if (!button || !button->AsButton()) return false;
            // Values in the query part are encoded: "x&y=z" stays one value.
            button->AsButton()->url = EncodeQueryValues(markedValue_);
            return true;
        }
        if (method == "mode" || method == "disable" || method == "visible") {
            CControl* control = visibleNamed(name, method != "mode");
            if (!control || !control->props) return false;
            // The number is cast to one byte before it is stored in the props.
            const auto byte = static_cast<std::uint8_t>(ReadNumber(value));
            // Painting exchanges the colours by the flags, so a new mode shows at the redraw.
            if (method == "mode")
                control->props->flags = byte;
            else if (method == "disable")
                control->props->disabled = byte;
            else
                control->props->hidden = byte;
            redraw(control);
            return true;
        }
        if (method == "check") {
            CControl* box = named(page_->checkBoxes, name);
            if (!box) return false;
            // Only "2" checks the box; any other value, "1" included, unchecks it.
            box->SetChecked(value == "2");
            redraw(box);
            return true;
        }
        if (method == "dorequest") {
            CControl* button = named(page_->buttons, name);
            if (!button) return false;
            while (hooks.RequestRunning()) hooks.Wait(kRequestWaitStepMs);
            // The button is pressed by posting when the event is 10 or the check-list picker is
            // open, and by sending otherwise.
            hooks.PressButton(button, event_ == 10 || hooks.CheckListOpen());
            // Set even when the press itself found no main window.
            navigated_ = true;
            return true;
        }
        if (method == "showoptions") {
            CControl* button = named(page_->buttons, name);
            if (!button) return false;
            hooks.ShowOptions(button);
            return true;
        }
        if (method == "setfocus") {
            CControl* control = visibleNamed(name, false);
            if (!control) return false;
            page_->SetFocusTo(control);
            return true;
        }
        if (method == "value") {
            CControl* control = visibleNamed(name, false);
            if (!control) return false;
            // Unlike the redraw used by mode, disable and visible, this relayouts whenever the
            // page is shown, whatever the event.
            control->SetCaption(value);
            if (page_->Shown()) control->Relayout(page_);
            return true;
        }
        return false;
    }

    CTovikPage* page_;
    CControl* control_;
    int event_;
    PageScope scope_;
    MarkedText markedValue_;  // the value of the action being run, values marked
    // The unrecognised parts, one per line, in the order they were met.
    std::string unrecognised_;
    bool navigated_ = false;
};

// Items are joined with kListSeparator; an empty list gives the empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? kListSeparator : "") + parts[i];
    return text;
}

// A check-box or radio group that the page keeps: "group.key", "group.value" and "group".
void storeGroups(const std::vector<CControl*>& list) {
    // Groups already stored. A group is stored once, at its first member marked Keep.
    std::vector<std::string> done;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i]->Keep()) continue;
        const std::string group = list[i]->GroupName();
        // Later members of a stored group are not stored again.
        if (std::find(done.begin(), done.end(), group) != done.end()) continue;
        done.push_back(group);
        std::vector<std::string> keys, captions, pairs;
        for (std::size_t j = i; j < list.size(); ++j) {
            if (list[j]->GroupName() != group || !list[j]->Checked()) continue;
            const std::string key = list[j]->Key();
            const std::string caption = cutCaption(list[j]->CaptionText());
            keys.push_back(key);
            captions.push_back(caption);
            pairs.push_back(key + ":" + caption);
        }
        // Example: checked keys s and m with captions Small and Medium give size.key "s<sep>m",
        // size.value "Small<sep>Medium" and size "s:Small<sep>m:Medium". A group with nothing
        // checked gets three empty variables.
        SetVariable(group + ".key", joined(keys));
        SetVariable(group + ".value", joined(captions));
        SetVariable(group, joined(pairs));
    }
}

}  // namespace

// Does nothing without shared data, a main window or a button. A sent message returns only after
// the main window has handled it. The button's generation travels beside its pointer.
void ActionHooks::PressButton(CControl* button, bool post) {
    SharedData* shared = SharedData::Instance();
    QObject* window = shared ? shared->MainWindow() : nullptr;
    if (!window || !button) return;
    if (post)
        PostButtonAction(window, button);
    else
        platform::SendMessage(window, platform::UM_BUTTON_ACTION, button->Generation(),
                              reinterpret_cast<platform::LPARAM>(button));
}

// The defaults are a function-local static, so Get never returns null, even before any Install.
ActionHooks& ActionHooks::Get() {
    static ActionHooks defaults;
    ActionHooks* installed = g_hooks.load();
    return installed ? *installed : defaults;
}

// The object is not owned and must outlive its use through Get; null brings back the defaults.
void ActionHooks::Install(ActionHooks* hooks) {
    g_hooks.store(hooks);
}

// ---- References on a page ----

bool PageScope::ControlValue(std::string_view name, std::string_view field, std::string* value) const {
    // The first control added to the page with that name answers. An empty field gives its window
    // text, and a check box answers any field with empty text. False only when no control has the
    // name.
    if (!page_) return false;
    for (CControl* control : page_->Added()) {
        if (control->name != name) continue;
        if (field.empty()) {
            *value = control->WindowText();
            return true;
        }
        if (control->kind == kKindCheckBox) {
            value->clear();  // a check box has no item fields of its own here
            return true;
        }
        return control->ItemField(field, value);
    }
    return false;
}

// The first select control among the visible ones gives its text; with none, the result is empty.
std::string PageScope::SelectedLine() const {
    if (!page_) return {};
    for (CControl* control : page_->allVisible)
        if (control->kind == kKindSelect) return control->WindowText();
    return {};
}

bool PageScope::SqlControlValue(std::string_view id, bool count, std::string* value) const {
    if (!page_) return false;
    bool found = false;
    // Every sql control with a matching identifier is visited; `count` picks its row count instead
    // of its result.
    for (CControl* sql : page_->sqls) {
        std::string sqlId;
        int rows = 0, result = 0;
        if (!sql->SqlValues(&sqlId, &rows, &result) || sqlId != id) continue;
        *value = std::to_string(count ? rows : result);  // the last one of that identifier wins
        found = true;
    }
    return found;
}

const ControlPage* PageScope::Page() const {
    return page_;
}

std::string ResolveOnPage(const ControlPage* page, std::string_view reference) {
    // A ControlPage that is not a CTovikPage leaves the scope without a page, so only variables
    // and system values resolve.
    const PageScope scope(dynamic_cast<const CTovikPage*>(page));
    return ResolveValue(reference, &scope);
}

// The definition is first cut to kValueBytes. "=x" is resolved whole, '=' included. Braces count
// only when the first brace closes at the last character: "{2+3}" gives "5", while "{a}+{b}" is
// not a definition and gives false.
bool ComputeValue(const ControlPage* page, std::string_view definition, std::string* value) {
    const std::string text = platform::CutText(definition, kValueBytes, tovik::ProgramCodePage());
    const PageScope scope(dynamic_cast<const CTovikPage*>(page));
    if (!text.empty() && text.front() == '=') {
        *value = ResolveValue(text, &scope);
        return true;
    }
    const MarkedText marked(text);
    // At least two characters, so the inner Sub of size-2 characters is valid.
    if (text.size() >= 2 && marked.Syntax(0, '{') && MatchingClose(marked, 0, '{', '}') == text.size() - 1) {
        *value = std::to_string(
            EvaluateArithmetic(SubstituteMarked(marked.Sub(1, text.size() - 2), true, &scope)));
        return true;
    }
    return false;
}

// ---- Actions ----

bool ConditionHolds(const CTovikPage* page, const CControl* control, const std::string& condition,
                    int event) {
    // Order: functions first, then the three state words, then references, then event words.
    // "ischeckmax" is 1 when the box's group has a maximum of 0 or more that its checked count has
    // reached, such as 3 of 3. A null control makes all three words "0".
    const PageScope scope(page);
    MarkedText text = SubstituteFunctions(MarkedText(condition), &scope);
    const bool input = control && control->kind == kKindInput;
    const bool box = control && control->kind == kKindCheckBox;
    text = ReplaceWord(text, "ischeck7ok", input && control->CheckPassed() ? "1" : "0");
    bool atLimit = false;
    if (box && page) {
        int minimum = -1, maximum = -1;
        control->GroupLimits(&minimum, &maximum);
        atLimit = maximum >= 0 && checkedInGroup(page, control->GroupName()) >= maximum;
    }
    text = ReplaceWord(text, "ischeckmax", atLimit ? "1" : "0");
    text = ReplaceWord(text, "ischecked", box && control->Checked() ? "1" : "0");
    text = SubstituteMarked(text, true, &scope);
    text = ReplaceEventWords(text, event);
    return EvaluateCondition(text) != 0;
}

// Empty text builds no interpreter and reports no request.
bool RunActionText(CTovikPage* page, CControl* control, const std::string& text, int event) {
    if (text.empty()) return false;
    return Interpreter(page, control, event).Run(text);
}

// ---- Keeping values ----

void StoreValues(CTovikPage* page) {
    // Computed inputs come last, so their definitions, resolved through ResolveValue, see the
    // variables set by steps 1 to 5.
    if (!page) return;
    const PageScope scope(page);
    // 1. Inputs, except the computed ones (last).
    for (CControl* input : page->inputs) {
        // Input type 10 is the computed input handled in step 6; inputs without Keep are not
        // stored here.
        if (!input->Keep() || input->InputType() == 10) continue;
        // The menu's choice is not tracked by any control yet: "=menu" gives the empty text.
        if (input->ValueDefinition() == "=menu") input->SetWindowText(ResolveValue("=menu", &scope));
        SetVariable(input->GroupName(), input->WindowText());
    }
    // 2. Rich boxes by their name.
    for (CControl* box : page->richBoxes)
        if (box->Keep()) SetVariable(box->name, box->WindowText());
    // 3. Check boxes by group.
    storeGroups(page->checkBoxes);
    // 4. Combo boxes: the selected entry's key and text. A list-only combo box counts only while its
    // list is more than a row high or a choice was made.
    for (CControl* combo : page->comboBoxes) {
        if (!combo->Keep()) continue;
        std::string id;
        if (combo->props && combo->props->flags == 2 && combo->props->heightRows <= 1 &&
            !combo->ItemField("id", &id))
            continue;
        const std::string param = combo->GroupName();
        const std::string key = combo->Key();
        const std::string text = cutCaption(combo->CaptionText());
        SetVariable(param + ".key", key);
        SetVariable(param + ".value", text);
        SetVariable(param, key + ":" + text);
    }
    // 5. Radios by group.
    storeGroups(page->radios);
    // 6. Computed inputs.
    for (CControl* input : page->inputs) {
        // Every computed input gets its new value, but only those marked Keep are stored.
        if (input->InputType() != 10) continue;
        std::string value;
        if (ComputeValue(page, input->ValueDefinition(), &value)) input->SetWindowText(value);
        if (input->Keep()) SetVariable(input->GroupName(), input->WindowText());
    }
}

// ---- Commit ----

void RefuseEntry(CTovikPage* page, CControl* control) {
    // Without a page or a control nothing happens, not even the hint.
    if (!page || !control) return;
    if (page->Shown() && page != CTovikPage::Current()) {
        // A sub-page or dialog is open over the page: the field gets the focus when it is left.
        page->lastFocus = control->GetHwnd();
    } else {
        page->SetFocusTo(control);
        PageHooks::Get().SelectAll(control);
    }
    // Hint 7 plays whether the control takes the focus now or later.
    if (SharedData* shared = SharedData::Instance()) shared->ShowHint(7);
    control->ExplainRefusal();
}

// Once one parameter does not fit, the later ones are skipped but the checks still run. A refusal
// returns false at once.
bool AppendPageValues(CTovikPage* page, std::string* address, bool checked) {
    if (!page) return false;
    bool fits = true;
    auto add = [&](std::string_view name, std::string_view value) {
        if (fits && !AppendParameter(address, name, value, CTovikPage::kAddressBytes)) fits = false;
    };
    auto refuse = [&](CControl* control) {
        RefuseEntry(page, control);
        return false;
    };

    // The comparison control checks its inputs itself and adds its own results after "_or".
    if (page->compare) add("_or", "1");
    for (CControl* input : page->inputs) {
        if (input->name.empty()) continue;
        // Unless the caller checked already or the page compares, an input whose TakeOverText
        // fails stops the commit there.
        if (!checked && !page->compare && !input->TakeOverText()) return refuse(input);
        add(input->name, input->WindowText());
    }
    for (CControl* radio : page->radios)
        if (!radio->name.empty() && radio->Checked()) add(radio->name, radio->Key());
    // One parameter per check-box name: the keys of its checked boxes.
    std::vector<std::pair<std::string, std::vector<std::string>>> boxes;
    for (CControl* box : page->checkBoxes) {
        if (box->name.empty()) continue;
        int minimum = -1, maximum = -1;
        box->GroupLimits(&minimum, &maximum);
        // Every box of a group repeats the minimum check, so the first box reached decides the
        // refusal.
        if (!checked && minimum > 0 && checkedInGroup(page, box->GroupName()) < minimum) return refuse(box);
        auto it =
            std::find_if(boxes.begin(), boxes.end(), [&](const auto& b) { return b.first == box->name; });
        // Names keep the order of their first box, and a name with no checked box is still sent,
        // with an empty value.
        if (it == boxes.end()) it = boxes.insert(boxes.end(), {box->name, {}});
        if (box->Checked()) it->second.push_back(box->Key());
    }
    for (const auto& box : boxes) add(box.first, joined(box.second));
    for (CControl* combo : page->comboBoxes)
        if (!combo->name.empty()) add(combo->name, combo->Key());
    for (CControl* control : page->allVisible)
        if (control->kind == kKindSelect && !control->name.empty()) add(control->name, control->WindowText());
    for (CControl* grid : page->grids)
        if (!grid->name.empty()) add(grid->name, grid->WindowText());
    for (CControl* box : page->richBoxes) {
        if (box->name.empty()) continue;
        if (!checked && !box->TakeOverText()) return refuse(box);
        add(box->name, box->WindowText());
    }
    // Coordinates are written with %e, so 48.5 becomes "4.850000e+01"; without a position both are
    // sent as "0".
    if (ReadNumber(setting("GPS_InterTime")) > 0) {
        double latitude = 0, longitude = 0;
        if (ActionHooks::Get().GpsPosition(&latitude, &longitude)) {
            char text[64];
            std::snprintf(text, sizeof text, "%e", latitude);
            add("_la", text);
            std::snprintf(text, sizeof text, "%e", longitude);
            add("_lo", text);
        } else {
            add("_la", "0");
            add("_lo", "0");
        }
    }
    return fits;
}

}  // namespace pageaction
