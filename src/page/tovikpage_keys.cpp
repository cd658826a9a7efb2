/*
 * Handles focus and keys for a page on the window thread. The focus lives in the engine's one
 * focus pointer and counts for a page only while that control is in the page's allVisible list.
 * Moves follow tabOrder and run the old control's blur action, then the new one's focus action;
 * either action may navigate away and end the move. HandleKey passes a key message through ordered
 * stages: image view, held-key shortcuts, button key characters, menu keys, per-kind control
 * handling, boundary buttons, then key-down focus moves or key-up bookkeeping. The first stage
 * that claims the key decides whether it is swallowed (0) or let through (1).
 */
#include "page/tovikpage.h"

#include <algorithm>

#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage_engine.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

using namespace platform;
using namespace pageengine;

namespace {

constexpr std::uint32_t VK_CLEAR = 0x0C;
constexpr std::uint32_t VK_PROCESSKEY = 229;
constexpr std::uint32_t VK_PACKET = 231;

bool isArrow(std::uint32_t key) {
    return key >= VK_LEFT && key <= VK_DOWN;
}

// Keys an input takes itself: printable and editing keys.
bool inputKey(std::uint32_t key) {
    // With the focus on an input, these keys return at stage 4 of HandleKey before HandleKeyDown,
    // so Ctrl pressed in an input never reaches the IME switch there.
    return key == VK_BACK || key == VK_CLEAR || key == VK_SPACE || (key >= 48 && key <= 90) ||
           (key >= 96 && key <= 111) || (key >= 186 && key <= 222) || key == 226 || key == VK_CONTROL;
}

// A control that asks for the focus when its page is shown.
bool wantsFocus(const CControl* control) {
    // Only inputs, combo boxes and buttons can ask; ChooseFocusTarget lets an asker override the
    // first focusable control.
    switch (control->kind) {
        case kKindInput:
        case kKindComboBox:
        case kKindButton:
            return control->AsksForFocus();
        default:
            return false;
    }
}

}  // namespace

// ---- Focus ----

bool CTovikPage::Focusable(const CControl* control) const {
    // A control without props counts as unfocusable; the disabled and hidden flags block only when
    // they equal 1, and a control with no window yet stays focusable.
    if (!control || !control->props) return false;
    if (control->props->disabled == 1 || control->props->hidden == 1) return false;
    const QWidget* window = control->GetHwnd();
    // Disabled by the control itself, not by a disabled parent.
    return !window || !window->testAttribute(Qt::WA_ForceDisabled);
}

// The result is the first focusable control in tab order unless a later focusable one asks for the
// focus, in which case the last asker wins; with captionedButtonsOnly, buttons without a caption
// are passed over.
void CTovikPage::ChooseFocusTarget(bool captionedButtonsOnly, CControl** target) const {
    *target = nullptr;
    for (CControl* control : tabOrder) {
        if (!Focusable(control)) continue;
        if (captionedButtonsOnly && control->kind == kKindButton &&
            (!control->AsButton() || control->AsButton()->caption.isEmpty()))
            continue;
        // While no target is chosen, wantsFocus is not consulted; an input of type 10 is skipped
        // as the first pick. Example: [input of type 10, plain button, asking input] gives the
        // button first, then the asking input replaces it.
        if (!*target) {
            const bool skipInput = control->kind == kKindInput && control->InputType() == 10;
            if (!skipInput) *target = control;
            continue;
        }
        if (wantsFocus(control)) *target = control;
    }
}

// A null control clears the engine's focus. A hidden window still becomes the engine's focus, but
// the window system's focus moves only when the window is visible.
void CTovikPage::GiveFocus(CControl* control) {
    engine().focus = control;
    if (!control) return;
    if (QWidget* window = control->GetHwnd())
        if (window->isVisible()) window->setFocus(Qt::OtherFocusReason);
}

CControl* CTovikPage::FocusedControl() const {
    // The engine's focus is shared by every page, so a control left from another page is reported
    // here as null.
    CControl* focus = engine().focus;
    if (!focus) return nullptr;
    return std::find(allVisible.begin(), allVisible.end(), focus) != allVisible.end() ? focus : nullptr;
}

CControl* CTovikPage::MoveFocus(std::uint32_t key, bool forward) {
    PageHooks& hooks = PageHooks::Get();
    CControl* old = FocusedControl();
    // With nothing focused, the first focusable control in tab order is taken; the result is read
    // again because its focus action may have moved the focus elsewhere or navigated.
    if (!old) {
        for (CControl* control : tabOrder) {
            if (!Focusable(control)) continue;
            GiveFocus(control);
            RunAction(control, control->actionText, kEventFocus);
            return FocusedControl();
        }
        return nullptr;
    }
    auto it = std::find(tabOrder.begin(), tabOrder.end(), old);
    if (it == tabOrder.end()) return old;
    // Left or Up on a select stays on the select, which uses these keys itself.
    if ((key == VK_LEFT || key == VK_UP) && old->kind == kKindSelect) return old;
    if (key == VK_LEFT || key == VK_UP) forward = false;
    if (key == VK_RIGHT || key == VK_DOWN) forward = true;

    const int count = static_cast<int>(tabOrder.size());
    const int at = static_cast<int>(it - tabOrder.begin());
    CControl* next = nullptr;
    // The walk wraps around tabOrder; adding count before the second modulo keeps a backward index
    // in range. Example: count 4, at 0, backward step 1: ((0 - 1) % 4 + 4) % 4 = 3.
    for (int step = 1; step < count && !next; ++step) {
        CControl* candidate =
            tabOrder[static_cast<std::size_t>(((at + (forward ? step : -step)) % count + count) % count)];
        if (Focusable(candidate)) next = candidate;
    }
    if (!next) return old;

    // A blur action that navigated ends the move before the focus changes; null tells the caller
    // the page was left.
    if (RunAction(old, old->actionText, kEventBlur)) return nullptr;
    if (guiMode() == 2 && old->kind == kKindButton) hooks.SetDefaultButtonLook(old, false);
    GiveFocus(next);
    if (RunAction(next, next->actionText, kEventFocus)) return nullptr;
    // The focus action may have moved the focus, so it is given to next again and the move ends
    // there.
    GiveFocus(next);
    if (compare && next->kind == kKindInput) hooks.CompareFocus(this, next);
    return next;
}

void CTovikPage::SetFocusTo(CControl* control) {
    PageHooks& hooks = PageHooks::Get();
    // Recorded before anything else, so the target is kept even when the blur action below
    // navigates away.
    rememberedFocus_ = control;
    CControl* old = FocusedControl();
    if (old == control) {
        // The page's focus may be here while the window's went elsewhere (a button took it with a
        // click): the window follows the page.
        if (QWidget* window = control ? control->GetHwnd() : nullptr)
            if (window->isVisible() && !window->hasFocus()) window->setFocus(Qt::OtherFocusReason);
        // Focusing an input that already has the focus selects all its text.
        if (control && control->kind == kKindInput) hooks.SelectAll(control);
        return;
    }
    if (old) {
        // A blur action that navigates away leaves the focus where it was.
        if (RunAction(old, old->actionText, kEventBlur)) return;
        if (guiMode() == 2 && old->kind == kKindButton) hooks.SetDefaultButtonLook(old, false);
    }
    GiveFocus(control);
    if (control) RunAction(control, control->actionText, kEventFocus);
}

void CTovikPage::RememberFocus() {
    CControl* focus = FocusedControl();
    lastFocus = focus ? focus->GetHwnd() : nullptr;
}

void CTovikPage::RestoreFocus() {
    // QPointer becomes null when the remembered window is deleted, and nothing is restored then.
    if (!lastFocus) return;
    for (CControl* control : allVisible)
        if (control->GetHwnd() == lastFocus.data()) GiveFocus(control);
}

// ---- Keys ----

CControl* CTovikPage::ButtonWithKey(const std::string& key, int type) const {
    PageHooks& hooks = PageHooks::Get();
    for (CControl* control : buttons) {
        const ButtonFields* button = control->AsButton();
        // A type of -1 matches buttons of any type; a button with no key text never matches.
        if (type >= 0 && (!button || button->buttonType != type)) continue;
        if (!Focusable(control)) continue;
        const std::string text = hooks.ButtonKeyText(control);
        if (!text.empty() && text == key) return control;
    }
    return nullptr;
}

int CTovikPage::HandleKey(std::uint32_t message, std::uint32_t key, bool ctrlHeld) {
    PageHooks& hooks = PageHooks::Get();
    const bool down = message == WM_KEYDOWN;
    const bool up = message == WM_KEYUP;
    const int mode = guiMode();
    const std::uint16_t code = tovik::TranslateKey(key);
    // codeText holds one character only when the translated code is neither 0 nor 0xFFFF;
    // otherwise the stages that need a character are skipped.
    const std::string codeText =
        code && code != 0xFFFF ? std::string(1, static_cast<char>(code)) : std::string();

    // 1. Image view: arrows walk the images.
    if (imageZoom && message != WM_CHAR) {
        // In GUI mode 99 only Left and Right walk the images. Both key down and key up are
        // swallowed, but only key down steps. Example: 3 images at index 0, Left: ((0 - 1) % 3 +
        // 3) % 3 = 2.
        const bool back = key == VK_LEFT || (key == VK_UP && mode != 99);
        const bool ahead = key == VK_RIGHT || (key == VK_DOWN && mode != 99);
        if (back || ahead) {
            if (down && !images.empty()) {
                const int count = static_cast<int>(images.size());
                ShowImage(((imageIndex + (ahead ? 1 : -1)) % count + count) % count);
            }
            return 0;
        }
    }

    // 2. Button shortcuts: the keys held together.
    if (down && !codeText.empty()) {
        shortcut_ += codeText;
        // Only the last three characters are kept: "abcd" becomes "bcd". A shortcut matches
        // anywhere in them, and a one-character shortcut or one starting with '#' or '@' is never
        // matched here.
        if (shortcut_.size() > 3) shortcut_.erase(0, shortcut_.size() - 3);
        for (CControl* control : buttons) {
            const ButtonFields* button = control->AsButton();
            if (!button) continue;
            const std::string shortcut = hooks.ButtonKeyText(control);
            if (!Focusable(control) || button->url == ButtonFields::kComboPickerUrl ||
                button->buttonType == 21 || button->buttonType == 22)
                continue;
            if (shortcut.size() > 1 && shortcut[0] != '#' && shortcut[0] != '@' &&
                shortcut_.find(shortcut) != std::string::npos) {
                shortcut_.clear();
                hooks.ClickButton(control);
                return 0;
            }
        }
    }

    CControl* focus = FocusedControl();
    const int focusKind = focus ? focus->kind : kKindNone;

    // 3. A button's key character clicks it on key up.
    const bool keyClicks =
        focusKind == kKindSelect || ((focusKind == kKindInput || focusKind == kKindRichBox) && isArrow(key));
    if (keyClicks && message != WM_CHAR) {
        CControl* button = codeText.empty() ? nullptr : ButtonWithKey(codeText);
        if (!button && focusKind == kKindSelect) button = ButtonWithKey("y");
        if (button) {
            if (up) hooks.ClickButton(button);
            return 0;
        }
    }

    // A menu entry's key chooses the entry (on key up) unless the focus is on a control that takes
    // typed keys itself.
    const bool takesKeys = focusKind == kKindInput || focusKind == kKindRichBox || focusKind == kKindSelect ||
                           focusKind == kKindComboBox;
    if (menu && !takesKeys && message != WM_CHAR && !codeText.empty()) {
        for (CControl* control : buttons) {
            const ButtonFields* button = control->AsButton();
            if (!button || button->ownerMenu != menu || !Focusable(control)) continue;
            if (hooks.ButtonKeyText(control) != codeText) continue;
            if (up) hooks.ClickButton(control);
            return 0;
        }
    }

    // 4. Input fields.
    if (focusKind == kKindInput) {
        // Left and Right go to the input for caret moves, except in GUI mode 99.
        if ((key == VK_LEFT || key == VK_RIGHT) && mode != 99) return 1;
        if (key == VK_UP && configText("VKUpClear") == "1" && hooks.CaretAtStart(focus)) {
            if (down) {
                // The emptied action runs only when there was text, and before the text is
                // cleared.
                if (!hooks.InputText(focus).empty()) RunAction(focus, focus->actionText, kEventEmptied);
                hooks.SetInputText(focus, "");
            }
            return 0;
        }
        if (key == VK_DOWN && configText("VKDownLimit") == "1" &&
            (hooks.InputText(focus).empty() || hooks.CaretAtEnd(focus))) {
            if (down)
                if (SharedData* shared = SharedData::Instance()) shared->ShowHint(6);
            return 0;
        }
        const std::string imeKey = configText("IME_Key");
        // The IME key goes through to inputs of mode 2, 3 or 6 only.
        if (!imeKey.empty() && codeText == imeKey.substr(0, 1) &&
            (focus->InputMode() == 2 || focus->InputMode() == 3 || focus->InputMode() == 6))
            return 1;
        const std::string backSpace = configText("BackSpaceKey");
        if (!backSpace.empty() && codeText == backSpace.substr(0, 1)) {
            if (down) hooks.SendKeyToControl(focus, WM_CHAR, VK_BACK);
            return 0;
        }
        if (inputKey(key)) {
            if (down && key == VK_CLEAR) hooks.SendKeyToControl(focus, WM_CHAR, VK_CLEAR);
            return 1;
        }
        if (key == VK_RETURN) {
            // Enter is logged and handed to the input on key down only; its key up is swallowed.
            if (down) {
                hooks.LogEvent("IN_param", focus->name, hooks.InputText(focus));
                hooks.SendKeyToControl(focus, message, key);
            }
            return 0;
        }
        // A key that belongs to a button is logged here and falls through to the later stages.
        if (down && !codeText.empty() && ButtonWithKey(codeText))
            hooks.LogEvent("BU_param", focus->name, hooks.InputText(focus));
    }

    // 5. Selects.
    if (focusKind == kKindSelect) {
        if (isArrow(key)) return 1;
        if (key == VK_RETURN) {
            if (down) {
                hooks.LogEvent("SE_ENTER", hooks.InputText(focus), "");
                hooks.SendKeyToControl(focus, WM_KEYUP, key);
            }
            return 0;
        }
        // A digit beyond the select's option count goes through; digits within the count go on to
        // the later stages.
        if (key >= '1' && key <= '9' && static_cast<int>(key - '0') > focus->OptionCount()) return 1;
    }

    // 6. Radios, check boxes and combo boxes take their own keys.
    if (focusKind == kKindRadio || focusKind == kKindCheckBox) {
        if (isArrow(key) || key == VK_RETURN || (key == VK_SPACE && message != WM_CHAR)) {
            hooks.SendKeyToControl(focus, message, key);
            return 0;
        }
    }
    if (focusKind == kKindComboBox) {
        if ((key == VK_UP || key == VK_DOWN) && !hooks.ComboDroppedDown(focus) && message != WM_CHAR) {
            if (CControl* button = ButtonWithKey(codeText)) {
                if (up) hooks.ClickButton(button);
                return 0;
            }
        }
        if (key == VK_LEFT || key == VK_RIGHT || key == VK_RETURN ||
            ((key == VK_UP || key == VK_DOWN) && hooks.ComboDroppedDown(focus))) {
            hooks.SendKeyToControl(focus, message, key);
            return 0;
        }
    }

    // 7. Enter on a button clicks it.
    if (focusKind == kKindButton && key == VK_RETURN && (down || up)) {
        if (down) {
            if (const ButtonFields* button = focus->AsButton())
                hooks.LogEvent(button->ownerMenu ? "ME_ENTER" : "BU_ENTER", button->caption.toStdString(),
                               "");
            enterPressedOn_ = focus;
        } else if (enterPressedOn_ == focus) {
            enterPressedOn_ = nullptr;
            hooks.ClickButton(focus);
        }
        return 0;
    }

    // 8. Past the first or last field: the boundary buttons ask for the neighbouring page.
    if (down && focus && !tabOrder.empty() && (key == VK_UP || key == VK_DOWN)) {
        const bool first = focus == tabOrder.front() && key == VK_UP;
        const bool last = focus == tabOrder.back() && key == VK_DOWN;
        if (first || last) {
            // Only a button of type 41 keyed "^" or "v" acts; focusStep records the direction for
            // the page that comes next.
            if (CControl* boundary = ButtonWithKey(first ? "^" : "v", 41)) {
                engine().focusStep = first ? -1 : 1;
                hooks.ClickButton(boundary);
                return 0;
            }
        }
    }

    // 9. Key down: the held-key timer, then the focus moves.
    if (down) return HandleKeyDown(key, ctrlHeld, focus);

    // 10. Key up.
    if (up) {
        // Tab or Clear released with no control focused shows hint 6.
        if (!focus && (key == VK_TAB || key == VK_CLEAR))
            if (SharedData* shared = SharedData::Instance()) shared->ShowHint(6);
        // Releasing any key ends the held-key timer and the shortcut sequence.
        if (keyTimerId && engine().timers) engine().timers->KillTimer(keyTimerId);
        keyTimerId = 0;
        timerFlag = 0;
        shortcut_.clear();
        if (code && code != 0xFFFF) {
            // When the history reaches kKeyHistory (6), only the last three codes are kept; the
            // new code then makes four.
            if (keyHistory_.size() >= kKeyHistory)
                keyHistory_.erase(keyHistory_.begin(), keyHistory_.end() - 3);
            keyHistory_.push_back(code);
            hooks.MatchHotKeys(keyHistory_);
        }
    }
    return 1;
}

// The timer id is the key code itself, and only the first key held starts it: keyTimerId stays set
// until key up clears it.
int CTovikPage::HandleKeyDown(std::uint32_t key, bool ctrlHeld, CControl* focus) {
    Engine& e = engine();
    if (!keyTimerId) {
        keyTimerId = key;
        if (e.timers) e.timers->SetTimer(key, kKeyTimerMs);
    }
    const std::string imeKey = configText("IME_Key");
    const std::uint16_t code = tovik::TranslateKey(key);
    // The IME key or Ctrl switches the IME through the device and is swallowed even when no device
    // exists.
    if ((!imeKey.empty() && code == static_cast<unsigned char>(imeKey[0])) || key == VK_CONTROL) {
        if (CPerix* device = devicePtr()) {
            _FocusData data;
            data.window = focus ? focus->GetHwnd() : nullptr;
            data.kind = focus ? focus->kind : 0;
            data.focused = focus ? 1 : 0;
            device->Ime_SwitchIme(&data);
        }
        return 0;
    }
    // GUI mode 99 lets every remaining key through without moving the focus.
    if (guiMode() == 99) return 1;
    switch (key) {
        case VK_UP:
            // Ctrl with Up or Down scrolls the view by kScrollStep instead of moving the focus.
            if (ctrlHeld) {
                PageHooks::Get().ScrollView(view, -kScrollStep, false);
                return 0;
            }
            MoveFocus(key, false);
            return 0;
        case VK_DOWN:
            if (ctrlHeld) {
                PageHooks::Get().ScrollView(view, kScrollStep, false);
                return 0;
            }
            MoveFocus(key, true);
            return 0;
        case VK_LEFT:
            MoveFocus(key, false);
            return 0;
        case VK_RIGHT:
        case VK_TAB:
            MoveFocus(key, true);
            return 0;
        case VK_PROCESSKEY:
        case VK_PACKET:
            return 1;
        // Other keys are swallowed.
        default:
            return 0;
    }
}

void CTovikPage::OnTimer(unsigned id) {
    Engine& e = engine();
    // timerFlag marks the held key as long-pressed. keyTimerId is not cleared here, so no new key
    // timer starts until key up.
    if (id == keyTimerId && keyTimerId != 0) timerFlag = 1;
    // Short timers tick once.
    if (id < 10000 && e.timers) e.timers->KillTimer(id);
}
