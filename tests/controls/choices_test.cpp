// Check boxes, radio buttons, combo boxes and list selections on a shown page: groups and their
// limits, the arrow walk, selections and what they write into the page, keys, scans and drawing.

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "controls/buttonhooks.h"
#include "controls/choicehooks.h"
#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlradio.h"
#include "controls/controlselect.h"
#include "controls/controltext.h"
#include "controls/focusframe.h"
#include "controls/inputhooks.h"
#include "controls/scanreport.h"
#include "controltestsupport.h"
#include "page/pageaction.h"
#include "page/pagehooks.h"
#include "page/tovikpage.h"
#include "platform/virtualkeys.h"

using namespace controltest;
using namespace platform;

namespace {

// Appends each choice callback to the shared log, so its order against the page hook's "log:"
// entries can be checked.
class RecordingChoiceHooks : public ChoiceHooks {
  public:
    explicit RecordingChoiceHooks(std::vector<std::string>* log) : log_(log) {}
    void CheckedChanged(CControlCheckbox* box, bool checked) override {
        log_->push_back("listener:" + box->name + (checked ? ":on" : ":off"));
    }
    void RadioChosen(CControlRadio* radio) override { log_->push_back("listener:" + radio->name); }
    void ComboFocusChanged(CControlCombobox* combo, bool gained) override {
        log_->push_back("focus listener:" + combo->name + (gained ? ":in" : ":out"));
    }
    void ComboItemSelected(CControlCombobox* combo) override { log_->push_back("selected:" + combo->name); }

  private:
    std::vector<std::string>* log_;
};

// Logs each tone as "tone:N"; a scan that no control takes shows up as "tone:7".
class RecordingInputHooks : public InputHooks {
  public:
    explicit RecordingInputHooks(std::vector<std::string>* log) : log_(log) {}
    void Tone(int action) override { log_->push_back("tone:" + std::to_string(action)); }

  private:
    std::vector<std::string>* log_;
};

// All three recorders share `log`, so one joined string shows the order of page, choice and input
// events.
class ChoiceTest : public ControlEnvironment {
  protected:
    void SetUp() override {
        ControlEnvironment::SetUp();
        PageHooks::Install(&pageHooks);
        ChoiceHooks::Install(&choiceHooks);
        InputHooks::Install(&inputHooks);
        ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        CTovikPage::SetMainView(&view);
        // Hints are silenced, and the page-action variables are cleared so var() starts from
        // "<unset>" in every test.
        SharedData::Instance()->SetHintOverride([](int) {});
        pageaction::ClearVariables();
        page = CTovikPage::NewPage();
        page->name = "form";
        view.show();
        // The view is shown and made active so focus moves and key handling below act on a live
        // window.
        QApplication::setActiveWindow(&view);
    }
    void TearDown() override {
        CTovikPage::ReleaseEngine();
        InputHooks::Install(nullptr);
        ChoiceHooks::Install(nullptr);
        PageHooks::Install(nullptr);
        pageaction::ClearVariables();
        ControlEnvironment::TearDown();
    }
    // The caller must pick the T that matches `kind`, because the result is cast without a check.
    // Unset colours make each control start from the page's defaults.
    template <typename T>
    T* add(int kind, const std::string& name) {
        CControl* control = ControlFactory::Acquire(kind, 0);
        EXPECT_NE(control, nullptr);
        control->SetName(name);
        control->props->backColor = kColourUnset;
        control->props->foreColor = kColourUnset;
        page->AddControl(control);
        return static_cast<T*>(control);
    }
    // The key and caption equal the name. The action text writes "on name" or "off name" into the
    // variable "event", which var("event") reads back after a toggle.
    CControlCheckbox* box(const std::string& name, const std::string& group, int row, bool checked = false) {
        auto* b = add<CControlCheckbox>(kKindCheckBox, name);
        b->groupName = group;
        b->key = name;
        b->caption = QString::fromStdString(name);
        b->checked = checked;
        b->record.col = 2;
        b->record.row = static_cast<std::uint8_t>(row);
        b->SetActionText("onchecked({=event}=on " + name + ");offchecked({=event}=off " + name + ")");
        return b;
    }
    CControlRadio* radio(const std::string& name, const std::string& group, int row) {
        auto* r = add<CControlRadio>(kKindRadio, name);
        r->groupName = group;
        r->key = name;
        r->caption = QString::fromStdString(name);
        r->record.col = 2;
        r->record.row = static_cast<std::uint8_t>(row);
        r->SetActionText("onchecked({=event}=chose " + name + ")");
        return r;
    }
    // Column 2 and 12 cells wide, so combos line up with the boxes above and below them.
    CControlCombobox* combo(const std::string& name, const std::string& definition, int row) {
        auto* c = add<CControlCombobox>(kKindComboBox, name);
        c->listDefinition = definition;
        c->record.col = 2;
        c->record.row = static_cast<std::uint8_t>(row);
        c->record.widthCells = 12;
        return c;
    }
    // Column 30 keeps these texts beside the choices. valueText holds a reference such as
    // "{bin.key}" that write-back fills, and alignment is passed on for count texts.
    CControlText* text(const std::string& name, const std::string& value, int row,
                       std::uint8_t alignment = 0) {
        auto* t = add<CControlText>(kKindText, name);
        t->valueText = value;
        t->alignment = alignment;
        t->record.col = 30;
        t->record.row = static_cast<std::uint8_t>(row);
        t->record.widthCells = 12;
        return t;
    }
    CControlButton* button(const std::string& name, int type, int row) {
        auto* b = add<CControlButton>(kKindButton, name);
        b->buttonType = static_cast<std::uint8_t>(type);
        b->caption = QString::fromStdString(name);
        b->record.widthCells = 6;
        b->record.col = 2;
        b->record.row = static_cast<std::uint8_t>(row);
        return b;
    }
    // The log is cleared after Show, so only events caused by the test itself are compared.
    void show() {
        page->Show();
        log.clear();
    }
    std::string joined() const {
        std::string out;
        for (const std::string& line : log) out += (out.empty() ? "" : " | ") + line;
        return out;
    }
    // "<unset>" stays when GetVariable does not write, so an unset variable differs from an empty
    // one.
    std::string var(const std::string& name) {
        std::string value = "<unset>";
        pageaction::GetVariable(name, &value);
        return value;
    }
    static std::string states(const std::vector<CControlCheckbox*>& boxes) {
        std::string out;
        for (const CControlCheckbox* b : boxes) out += b->Checked() ? 'x' : '.';
        return out;
    }

    // Declared before the recorders that keep a pointer to it, so it exists when they are built.
    std::vector<std::string> log;
    LoggedPageHooks pageHooks{&log};
    RecordingChoiceHooks choiceHooks{&log};
    RecordingInputHooks inputHooks{&log};
    CTovikPage* page = nullptr;
};

}  // namespace

// ---- Check boxes ----

// Clicks in a group with limits: the maximum refuses a click silently; unchecking is always allowed.
TEST_F(ChoiceTest, CheckBoxGroupLimits) {
    struct Case {
        const char* name;
        const char* before;
        int maximum;  // stated by the last member only
        int click;
        const char* after;
        const char* log;
    };
    // Only the last member, "c", states the maximum, and it applies to group "g" as a whole. A
    // refused click leaves no log at all, and unchecking goes through even at the maximum. The
    // checked box in group "h" has a maximum of 0 but is not counted against "g".
    const Case cases[] = {
        {"third past a maximum of two", "xx.", 2, 2, "xx.", ""},
        {"a checked one unchecks", "xx.", 2, 0, ".x.", "log:TO_param:a:a | listener:a:off"},
        {"below the maximum", "x..", 2, 1, "xx.", "log:TO_param:b:b | listener:b:on"},
        {"no maximum", "xx.", -1, 2, "xxx", "log:TO_param:c:c | listener:c:on"},
        {"a maximum of zero", "...", 0, 0, "...", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own page and releases it at the end, so earlier states cannot leak
        // in.
        page = CTovikPage::NewPage();
        std::vector<CControlCheckbox*> group;
        for (int i = 0; i < 3; ++i)
            group.push_back(
                box(std::string(1, static_cast<char>('a' + i)), "g", 2 + 2 * i, c.before[i] == 'x'));
        group[2]->maxChecked = c.maximum;
        auto* other = box("other", "h", 10, true);  // another group does not count
        other->maxChecked = 0;
        show();
        group[static_cast<std::size_t>(c.click)]->Toggle();
        EXPECT_EQ(states(group), c.after);
        EXPECT_EQ(joined(), c.log);
        CTovikPage::Release(page);
    }
}

// Toggling runs the action text with event 5 or 6; Enter toggles without the log and the
// listener; scripts and the act-on-focus button set the state and redraw.
TEST_F(ChoiceTest, CheckBoxEventsByWayOfChange) {
    CControlCheckbox* a = box("a", "g", 2);
    CControlButton* act = button("act", 7, 8);
    show();
    // A toggle also moves the focus to the box, which the act button relies on below.
    a->Toggle();
    EXPECT_EQ(var("event"), "on a");
    EXPECT_EQ(page->FocusedControl(), a);
    a->Toggle();
    EXPECT_EQ(var("event"), "off a");
    log.clear();
    // Enter checks the box and runs its action, yet neither the log record nor the listener
    // appears.
    a->HandlePageKey(WM_KEYDOWN, VK_RETURN);
    EXPECT_TRUE(a->Checked());
    EXPECT_EQ(var("event"), "on a");
    a->HandlePageKey(WM_KEYUP, VK_RETURN);  // key up does nothing
    EXPECT_TRUE(a->Checked());
    EXPECT_EQ(joined(), "");
    // The act-on-focus button toggles the focused box, which is still a, back off.
    act->Click();
    EXPECT_FALSE(a->Checked());
    // A click with the mouse toggles on release.
    QTest::mousePress(a, Qt::LeftButton);
    EXPECT_FALSE(a->Checked());
    QTest::mouseRelease(a, Qt::LeftButton);
    EXPECT_TRUE(a->Checked());
}

// The act-on-focus button (type 7) and Space (on release) toggle a check box as a click does: the
// group's maximum holds, and the log record, the listener and the box's event come.
TEST_F(ChoiceTest, ActButtonAndSpaceToggleAsAClick) {
    CControlCheckbox* a = box("a", "g", 2, true);
    CControlCheckbox* b = box("b", "g", 4);
    b->maxChecked = 1;
    CControlButton* act = button("act", 7, 8);
    show();
    // Both ways run twice per round. The first press is refused because a is checked and b's
    // maximum is 1. After a is cleared, the second press checks b and brings all three effects.
    const struct {
        const char* name;
        std::function<void()> press;
    } ways[] = {
        {"act button", [&] { act->Click(); }},
        {"Space",
         [&] {
             b->HandlePageKey(WM_KEYDOWN, VK_SPACE);
             b->HandlePageKey(WM_KEYUP, VK_SPACE);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        a->SetChecked(true);
        b->SetChecked(false);
        pageaction::SetVariable("event", "");
        page->SetFocusTo(b);
        log.clear();
        way.press();
        EXPECT_FALSE(b->Checked()) << "past the group's maximum";
        EXPECT_EQ(joined(), "");
        a->SetChecked(false);
        way.press();
        EXPECT_TRUE(b->Checked());
        EXPECT_EQ(joined(), "log:TO_param:b:b | listener:b:on");
        EXPECT_EQ(var("event"), "on b");
        EXPECT_EQ(page->FocusedControl(), b);
    }
}

// Arrows walk through the enabled, visible members in page order and leave the group at its ends,
// unless fewer boxes are checked than the group's minimum.
TEST_F(ChoiceTest, CheckBoxArrowWalk) {
    // Rows 1 to 9 give the page order before, a, hidden, b, c, after, and the hidden box is
    // skipped. Up and Down leave the group at its ends, while Left and Right stay.
    CControlButton* before = button("before", 1, 1);
    CControlCheckbox* a = box("a", "g", 3);
    CControlCheckbox* hiddenBox = box("hidden", "g", 4);
    hiddenBox->record.hidden = 1;
    CControlCheckbox* b = box("b", "g", 5);
    CControlCheckbox* c = box("c", "g", 7);
    CControlButton* after = button("after", 1, 9);
    show();
    struct Case {
        const char* name;
        CControl* from;
        std::uint32_t key;
        int minimum;
        CControl* to;
    };
    // The minimum is stated on b. While fewer boxes are checked than that minimum, the arrows
    // still move inside the group but cannot leave it at either end.
    const Case cases[] = {
        {"down to the next member, past a hidden one", a, VK_DOWN, -1, b},
        {"right to the next member", b, VK_RIGHT, -1, c},
        {"up to the previous member", b, VK_UP, -1, a},
        {"left to the previous member", c, VK_LEFT, -1, b},
        {"down past the last member", c, VK_DOWN, -1, after},
        {"up past the first member", a, VK_UP, -1, before},
        {"right past the last member stays", c, VK_RIGHT, -1, c},
        {"left past the first member stays", a, VK_LEFT, -1, a},
        {"down past the last member below the minimum", c, VK_DOWN, 1, c},
        {"up past the first member below the minimum", a, VK_UP, 1, a},
        {"inside the group below the minimum", a, VK_DOWN, 1, b},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        b->minChecked = k.minimum;
        page->SetFocusTo(k.from);
        // The cast holds because every `from` in the cases is a check box.
        static_cast<CControlCheckbox*>(k.from)->HandlePageKey(WM_KEYDOWN, k.key);
        EXPECT_EQ(page->FocusedControl(), k.to);
    }
    // Once the minimum is met the group may be left.
    b->minChecked = 1;
    // Set on the field directly, so no events run. With one box checked the minimum of 1 is met.
    b->checked = true;
    page->SetFocusTo(c);
    c->HandlePageKey(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(page->FocusedControl(), after);
}

TEST_F(ChoiceTest, CheckBoxSizeAndLook) {
    CControlCheckbox* bare = box("bare", "g", 2);
    bare->caption.clear();
    CControlCheckbox* named = box("named", "g", 5);
    named->caption = QStringLiteral("Damaged");
    // Colours are stored as 0xBBGGRR, so 0x00FFFF is drawn as (255, 255, 0) and 0x0000FF as pure
    // red.
    named->record.backColor = 0x00FFFF;  // yellow
    named->record.foreColor = 0x0000FF;  // red
    show();
    // With no caption the box alone is 20 by 20. With one, the width adds the caption's advance to
    // the padding, and the height is the larger of 20 and the text height plus spacing.
    EXPECT_EQ(bare->size(), QSize(20, 20));
    const QFontMetrics metrics(named->record.font->qfont());
    EXPECT_EQ(named->QWidget::width(), metrics.horizontalAdvance("Damaged") + FakePerix::kButtonPadding);
    EXPECT_EQ(named->QWidget::height(), std::max(20, metrics.height() + FakePerix::kButtonSpace));

    // The tick shows only when checked; the caption is drawn from 25 pixels in; the focus
    // rectangle only while focused.
    auto tickInk = [&](const QImage& image) {
        // The 20-pixel box is centred vertically. The tick is looked for in its 12 by 12 middle, 4
        // pixels in from each side.
        const int top = (named->QWidget::height() - 20) / 2;
        return InkBox(image.copy(4, top + 4, 12, 12), Qt::white);
    };
    page->SetFocusTo(bare);
    QImage off = named->grab().toImage();
    EXPECT_TRUE(tickInk(off).isNull());
    EXPECT_EQ(Pixel(off, named->QWidget::width() - 1, 0), QColor(255, 255, 0));
    // Ink is searched from x 22 onward. Its left edge plus that 22 must not start before
    // kCaptionLeft.
    const QRect caption = InkBox(off.copy(22, 0, off.width() - 23, off.height()), QColor(255, 255, 0));
    ASSERT_FALSE(caption.isNull());
    EXPECT_GE(caption.left() + 22, CControlCheckbox::kCaptionLeft);
    named->SetChecked(true);
    QImage on = named->grab().toImage();
    EXPECT_FALSE(tickInk(on).isNull());
    page->SetFocusTo(named);
    QImage focused = named->grab().toImage();
    const int bottom = named->QWidget::height() - 1;
    // The bottom row right of the box carries ink only while the box has focus, which tells the
    // focus frame apart from the caption.
    const QRect bottomRow(22, bottom, named->QWidget::width() - 22, 1);
    EXPECT_FALSE(InkBox(focused.copy(bottomRow), QColor(255, 255, 0)).isNull());  // the dotted frame
    EXPECT_TRUE(InkBox(on.copy(bottomRow), QColor(255, 255, 0)).isNull());
}

// Beside large text the box and the circle grow with it (nine tenths of the text's height), never
// below the 20 pixels of small text, and the caption moves right by as much.
TEST_F(ChoiceTest, BoxesAndCirclesGrowWithTheirText) {
    CControlCheckbox* large = box("large", "g", 2);
    large->caption = QStringLiteral("Damaged");
    CControlRadio* round = radio("round", "r", 5);
    show();
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(40);
    // One font object is given to both controls, and CalcSize then sizes each from it.
    const HFONT font(new perix::Font(big, perix::LogFont{}));
    // Nine tenths of the text height, rounded. If the height were 46, (46 * 9 + 5) / 10 = 419 / 10
    // = 41.
    const int side = focusframe::BoxSide(big);
    EXPECT_EQ(side, (QFontMetrics(big).height() * 9 + 5) / 10);
    EXPECT_GT(side, 30);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    EXPECT_EQ(focusframe::BoxSide(small), 20);
    EXPECT_EQ(focusframe::CaptionLeft(20), CControlCheckbox::kCaptionLeft);

    for (QWidget* w : std::initializer_list<QWidget*>{large, round}) {
        SCOPED_TRACE(w == large ? "check box" : "radio");
        CControl* control = dynamic_cast<CControl*>(w);
        control->props->font = font;
        QSize size;
        control->CalcSize(1, &size);
        w->resize(size);
        EXPECT_GE(size.height(), side);
        const QImage image = w->grab().toImage();
        // Across the box's middle row: its outline lies near the box's right edge, not at 20 pixels.
        const int y = size.height() / 2;
        // The rightmost dark pixel on the middle row marks the outline's right edge. It must lie
        // past three quarters of the side and before the side itself, so a box stuck at 20 pixels
        // fails.
        int right = -1;
        for (int x = 0; x < side + 4 && x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 100) right = x;
        EXPECT_GT(right, side * 3 / 4) << "box or circle only " << right << " pixels wide";
        EXPECT_LT(right, side);
    }
}

// with its keep flag into variables.
TEST_F(ChoiceTest, ListCheckBoxWritesItsChoicesBack) {
    auto* list = add<CControlCheckbox>(kKindCheckBox, "dmg");
    // Flag 2 makes the box an unseen list of options from optionSource. With keep set, write-back
    // also stores variables.
    list->record.flags = 2;
    list->multiSelect = true;
    list->keep = true;
    list->optionSource = "{title}=Damage;D1:Dented:side;D2:Wet;D3:Torn";
    CControlText* keys = text("keys", "{dmg.key}", 2);
    CControlText* second = text("second", "{dmg.svalue:2}", 4);
    CControlText* untouched = text("plain", "{other.key}", 6);
    untouched->SetText("as written");
    show();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->listTitle, "Damage");
    ASSERT_EQ(list->options.size(), 3u);
    list->WriteBack();  // nothing chosen yet: nothing written
    EXPECT_EQ(keys->WindowText(), "");
    EXPECT_EQ(var("dmg.key"), "<unset>");
    // ChooseOption counts from 0, so 2 is "Torn" and 0 is "Dented", in that order. 3 is past the
    // three options and is refused.
    EXPECT_TRUE(list->ChooseOption(2));
    EXPECT_TRUE(list->ChooseOption(0));
    EXPECT_FALSE(list->ChooseOption(3));
    list->WriteBack();
    // Choices are written in the order they were made, so "D3;D1". The second choice's value is
    // "Dented", and a text that refers to another name keeps its own text.
    EXPECT_EQ(keys->WindowText(), "D3;D1");
    EXPECT_EQ(second->WindowText(), "Dented");
    EXPECT_EQ(untouched->WindowText(), "as written");
    EXPECT_EQ(var("dmg.key"), "D3;D1");
    // Each text field gives one value per choice: "Torn" has no first text and "Dented" has
    // "side", hence ";side".
    EXPECT_EQ(var("dmg.text1"), ";side");
    EXPECT_EQ(var("dmg.flg"), "0,0,0,0,0;0,0,0,0,0");
    EXPECT_EQ(var("dmg"), ",D3,,Torn,,,0,0,0,0,0,,,,,;,D1,,Dented,,,0,0,0,0,0,side,,,,");
    // A single-choice list gives up its earlier choice.
    list->multiSelect = false;
    // Choosing again in single-choice mode replaces the earlier choices instead of adding to them.
    list->ChooseOption(1);
    list->WriteBack();
    EXPECT_EQ(keys->WindowText(), "D2");
}

// ---- Radio buttons ----

// Selecting a radio clears only the checked radios of its own group: two groups stay apart.
TEST_F(ChoiceTest, RadioGroupsStayApart) {
    CControlRadio* early = radio("early", "shift", 2);
    CControlRadio* late = radio("late", "shift", 3);
    CControlRadio* dented = radio("dented", "reason", 5);
    CControlRadio* wet = radio("wet", "reason", 6);
    CControlButton* act = button("act", 7, 8);
    show();
    auto states = [&] {
        std::string out;
        for (CControlRadio* r : {early, late, dented, wet}) out += r->Checked() ? 'x' : '.';
        return out;
    };
    // Each select clears only its own group, so after the three selects "late" and "dented" are
    // checked.
    early->Select();
    dented->Select();
    EXPECT_EQ(states(), "x.x.");
    late->Select();
    EXPECT_EQ(states(), ".xx.");
    // The act-on-focus button selects the focused radio within its group.
    page->SetFocusTo(wet);
    act->Click();
    EXPECT_EQ(states(), ".x.x");
    // Commit sends each checked radio.
    std::string address = "save";
    // The values are appended to the address as name=key pairs, only for checked radios, so
    // "early" is absent.
    ASSERT_TRUE(pageaction::AppendPageValues(page, &address, true));
    EXPECT_NE(address.find("late=late"), std::string::npos) << address;
    EXPECT_NE(address.find("wet=wet"), std::string::npos) << address;
    EXPECT_EQ(address.find("early="), std::string::npos) << address;
}

// A click (and Space) selects, notifies and runs event 5 even when already checked; Enter selects
// and runs the action without the log record and the listener; arrows walk the group.
TEST_F(ChoiceTest, RadioKeysMouseAndEvents) {
    CControlRadio* early = radio("early", "shift", 2);
    CControlRadio* late = radio("late", "shift", 3);
    CControlButton* after = button("after", 1, 6);
    show();
    // x 5 lands on the indicator. The click also focuses the radio and brings the log record, the
    // listener and event 5.
    QTest::mouseClick(late, Qt::LeftButton, Qt::NoModifier, QPoint(5, late->QWidget::height() / 2));
    EXPECT_TRUE(late->Checked());
    EXPECT_EQ(page->FocusedControl(), late);
    EXPECT_EQ(var("event"), "chose late");
    EXPECT_EQ(joined(), "log:TO_param:late:late | listener:late");
    log.clear();
    early->HandlePageKey(WM_KEYDOWN, VK_RETURN);
    EXPECT_TRUE(early->Checked());
    EXPECT_FALSE(late->Checked());
    EXPECT_EQ(var("event"), "chose early");
    EXPECT_EQ(joined(), "");
    page->SetFocusTo(early);
    // Down from the last member, late, leaves the group for the next control in page order.
    early->HandlePageKey(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(page->FocusedControl(), late);
    late->HandlePageKey(WM_KEYDOWN, VK_DOWN);
    EXPECT_EQ(page->FocusedControl(), after);
    // While the browser is busy a click selects but does not notify.
    SharedData::Instance()->SetBusyState(2);
    log.clear();
    early->Choose();
    SharedData::Instance()->SetBusyState(0);
    EXPECT_TRUE(early->Checked());
    EXPECT_EQ(joined(), "");
}

TEST_F(ChoiceTest, RadioSizeAndLook) {
    CControlRadio* empty = radio("empty", "g", 2);
    empty->caption.clear();
    CControlRadio* shown = radio("shown", "g", 4);
    shown->record.backColor = 0xFF0000;  // blue
    show();
    // No caption gives zero width, so the radio is not shown.
    EXPECT_FALSE(empty->isVisible());  // no caption: no width
    const QFontMetrics metrics(shown->record.font->qfont());
    EXPECT_EQ(shown->QWidget::width(), metrics.horizontalAdvance("shown") + FakePerix::kButtonPadding);
    page->SetFocusTo(empty);
    const QImage off = shown->grab().toImage();
    shown->Select();
    const QImage on = shown->grab().toImage();
    EXPECT_EQ(Pixel(off, shown->QWidget::width() - 1, 0), QColor(0, 0, 255));
    // The indicator differs between the states; the caption does not move.
    const int indicator = 20;
    EXPECT_NE(off.copy(0, 0, indicator, off.height()), on.copy(0, 0, indicator, on.height()));
    EXPECT_EQ(off.copy(indicator + 4, 0, off.width() - indicator - 4, off.height()),
              on.copy(indicator + 4, 0, on.width() - indicator - 4, on.height()));
}

// ---- Combo boxes ----

TEST_F(ChoiceTest, ComboSelectEntryBoundsAndWriteBack) {
    // The fields are key:text:id::barcode1:barcode2, so B2 has id 8 and barcodes 4902 and 5902.
    CControlCombobox* bin = combo("bin", "A1:Aisle 1:7::4901;B2:Aisle 2:8::4902:5902;C3:Aisle 3", 2);
    bin->SetActionText("onchecked({=event}=chose {bin.key})");
    CControlText* key = text("key", "{bin.key}", 2);
    CControlText* shownText = text("text", "{bin}", 4);
    CControlText* id = text("id", "{bin.id}", 6);
    show();
    ASSERT_EQ(bin->entries.size(), 3u);
    EXPECT_EQ(bin->current, 0);  // no default: the first entry
    EXPECT_EQ(key->WindowText(), "A1");
    struct Case {
        int index;
        bool selects;
        const char* key;
    };
    // Indexes count from 0. Indexes -1 and 3 fall outside the three entries, are refused and keep
    // the previous choice and its write-back.
    const Case cases[] = {
        {1, true, "B2"}, {-1, false, "B2"}, {3, false, "B2"}, {2, true, "C3"}, {0, true, "A1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(bin->SelectEntry(c.index, true), c.selects);
        EXPECT_EQ(bin->SelectedValue(), c.key);
        EXPECT_EQ(key->WindowText(), c.key);
    }
    bin->SelectEntry(1, true);
    EXPECT_EQ(shownText->WindowText(), "Aisle 2");
    bin->Relayout(page);  // an action's "mode" or "visible" keeps the choice
    EXPECT_EQ(bin->SelectedValue(), "B2");
    EXPECT_EQ(id->WindowText(), "8");
    EXPECT_EQ(var("event"), "chose B2");
    // By value: barcodes first, then keys; nothing matching fails.
    EXPECT_TRUE(bin->SelectByValue("5902"));
    EXPECT_EQ(bin->SelectedValue(), "B2");
    EXPECT_TRUE(bin->SelectByValue("4901"));
    EXPECT_EQ(bin->SelectedValue(), "A1");
    EXPECT_TRUE(bin->SelectByValue("C3"));
    EXPECT_EQ(bin->SelectedValue(), "C3");
    EXPECT_FALSE(bin->SelectByValue("Aisle 1"));
    EXPECT_EQ(bin->SelectedValue(), "C3");
}

TEST_F(ChoiceTest, ComboDefaultEntry) {
    struct Case {
        const char* definition;
        const char* defaultIndex;
        int selected;
    };
    // "#n" counts from 1, so "#3" picks index 2. Out-of-range numbers such as "#3" on two entries
    // fall back to the first. A plain value is matched against keys, "z" matches nothing and falls
    // back to 0, and "=pick" uses the variable's value "c". An empty list selects -1.
    const Case cases[] = {
        {"a;b", "#3", 0},  // beyond the entries: the first
        {"a;b;c", "#3", 2}, {"a;b;c", "#0", 0},    {"a;b;c", "b", 1},
        {"a;b;c", "z", 0},  {"a;b;c", "=pick", 2},  // a value reference
        {"", "#1", -1},
    };
    pageaction::SetVariable("pick", "c");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.definition) + " " + c.defaultIndex);
        page = CTovikPage::NewPage();
        CControlCombobox* box = combo("box", c.definition, 2);
        box->defaultIndex = c.defaultIndex;
        show();
        EXPECT_EQ(box->current, c.selected);
        CTovikPage::Release(page);
    }
}

// Scripts give a new list (parsed and shown at once) and a new default (used from the next list).
TEST_F(ChoiceTest, ComboScriptListAndDefault) {
    CControlCombobox* box = combo("box", "a;b", 2);
    CControlText* key = text("key", "{box.key}", 2);
    show();
    // Setting a new default does not move the current choice.
    box->SetDefaultIndex("#2");
    EXPECT_EQ(box->current, 0);
    // Entry 1 is disabled, and the stored "#2" picks the second entry, "y", which its write-back
    // shows at once.
    box->SetListDefinition("{disable=1}x:X;y:Y;z:Z");
    ASSERT_EQ(box->entries.size(), 3u);
    EXPECT_TRUE(box->entries[0].disabled);
    EXPECT_EQ(box->SelectedValue(), "y");
    EXPECT_EQ(key->WindowText(), "y");
}

// Enter opens the list, Up and Down move the choice while it is open, Enter confirms it and the
// focus moves on; a click in the list chooses and moves on; focus listeners from the second gain.
TEST_F(ChoiceTest, ComboKeysAndMouse) {
    // disable=2 makes "B" unselectable. The action fires on every move while the list is open.
    CControlCombobox* bin = combo("bin", "{disable=2}A:Aisle A;B:Aisle B;C:Aisle C", 2);
    bin->SetActionText("onselectchange({=event}=moved {bin.key})");
    CControlButton* after = button("after", 1, 6);
    show();
    page->SetFocusTo(bin);
    EXPECT_EQ(joined(), "");  // the first gain calls no listener
    EXPECT_FALSE(bin->DroppedDown());
    bin->HandlePageKey(WM_KEYDOWN, VK_RETURN);
    EXPECT_TRUE(bin->DroppedDown());
    // From A, Down skips the disabled B and lands on C, logging a TO_param record.
    bin->HandlePageKey(WM_KEYDOWN, VK_DOWN);  // the disabled entry is passed over
    EXPECT_EQ(bin->SelectedValue(), "C");
    EXPECT_EQ(var("event"), "moved C");
    bin->HandlePageKey(WM_KEYDOWN, VK_DOWN);  // no entry below
    EXPECT_EQ(bin->SelectedValue(), "C");
    EXPECT_EQ(joined(), "log:TO_param:bin:Aisle C");
    log.clear();
    // Confirming logs an IN_param record, then the selection listener and the focus-out listener,
    // and moves the focus on.
    bin->HandlePageKey(WM_KEYDOWN, VK_RETURN);
    EXPECT_FALSE(bin->DroppedDown());
    EXPECT_EQ(page->FocusedControl(), after);
    EXPECT_EQ(joined(), "log:IN_param:bin:Aisle C | selected:bin | focus listener:bin:out");

    page->SetFocusTo(bin);
    // Left opens the list as Enter does. The list is found by its object name under the combo's
    // parent.
    bin->HandlePageKey(WM_KEYDOWN, VK_LEFT);
    ASSERT_TRUE(bin->DroppedDown());
    auto* list = bin->parentWidget()->findChild<QListWidget*>(QStringLiteral("comboDropDown"));
    ASSERT_NE(list, nullptr);
    log.clear();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(bin->SelectedValue(), "A");
    EXPECT_FALSE(bin->DroppedDown());
    EXPECT_EQ(page->FocusedControl(), after);
    EXPECT_EQ(joined(), "log:TO_param:bin:Aisle A | selected:bin | focus listener:bin:out");
}

TEST_F(ChoiceTest, ComboLookOfItsStates) {
    config.values["InputFocusBgColor"] = "#00FF00";
    config.values["InputFocusFgColor"] = "#0000FF";
    CControlCombobox* bin = combo("bin", "A:Aisle A;B:Aisle B", 2);
    bin->record.backColor = 0xFFFFFF;
    bin->record.foreColor = 0x000000;
    CControlCombobox* empty = combo("empty", "", 4);
    empty->record.backColor = 0xFFFFFF;
    CControlButton* other = button("other", 1, 8);
    show();
    page->SetFocusTo(other);
    const QImage plain = bin->grab().toImage();
    // The field leaves out a 2-pixel border and the right 20 pixels, so only the chosen text's ink
    // is looked for.
    const QRect field(2, 2, bin->QWidget::width() - 20, bin->QWidget::height() - 4);
    EXPECT_EQ(Pixel(plain, 3, 3), QColor(Qt::white));
    EXPECT_FALSE(InkBox(plain.copy(field), Qt::white).isNull());  // the chosen text
    // An empty combo has nothing chosen, so no text is drawn in its field.
    EXPECT_TRUE(InkBox(empty->grab().toImage().copy(field), Qt::white).isNull());
    page->SetFocusTo(bin);
    const QImage focused = bin->grab().toImage();
    // With focus, the background uses InputFocusBgColor (green) and the text InputFocusFgColor
    // (blue).
    EXPECT_EQ(Pixel(focused, 3, 3), QColor(0, 255, 0));
    const QRect ink = InkBox(focused.copy(field), QColor(0, 255, 0));
    ASSERT_FALSE(ink.isNull());
    bool blueInk = false;  // the chosen text in the focus text colour
    const QImage inside = focused.copy(field);
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            if (Pixel(inside, x, y) == QColor(0, 0, 255)) blueInk = true;
    EXPECT_TRUE(blueInk);
    bin->SelectEntry(1, true);
    EXPECT_NE(bin->grab().toImage(), focused);  // another text
}

// ---- List selections ----

TEST_F(ChoiceTest, SelectPageTextsFollowTheList) {
    auto* list = add<CControlSelect>(kKindSelect, "counts");
    for (int i = 1; i <= 25; ++i) {
        CControlSelect::Option option;
        option.caption = QStringLiteral("line %1").arg(i);
        // Option 3, at index 2, gets no link, so it falls back to defaultLink.
        option.value = i == 3 ? "" : "item=" + std::to_string(i);
        list->options.push_back(option);
    }
    list->optionCount = 25;
    list->visibleRows = 10;
    list->defaultLink = "fallback";
    list->record.widthCells = 20;
    list->record.row = 2;
    // The text controls show the list's counts: "selectpage" gives page/pages and "selectoption"
    // gives current/total. Alignment 2 pads with zeros and 3 with spaces.
    CControlText* pages = text("pages", "selectpage", 2);
    CControlText* entry = text("entry", "selectoption", 4, 2);
    CControlText* centred = text("centred", "selectoption", 6, 3);
    show();
    EXPECT_EQ(pages->WindowText(), "1/3");
    EXPECT_EQ(entry->WindowText(), "01/25");
    // Row 6 is the 7th entry, so "07/25" and " 7/25".
    list->setCurrentRow(6);
    EXPECT_EQ(entry->WindowText(), "07/25");
    EXPECT_EQ(centred->WindowText(), " 7/25");
    // A top row of 10 shows page 2, and 15 shows the last page, 3.
    list->verticalScrollBar()->setValue(10);
    EXPECT_EQ(pages->WindowText(), "2/3");
    list->verticalScrollBar()->setValue(15);
    EXPECT_EQ(pages->WindowText(), "3/3");
    // The wheel moves the choice one entry.
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // One notch (-120) down moves the choice from the 7th to the 8th entry.
    QApplication::sendEvent(list->viewport(), &down);
    EXPECT_EQ(entry->WindowText(), "08/25");
    // Enter on release commits to the option's link, or the default link without one.
    list->HandlePageKey(WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(joined().find("request:"), std::string::npos);
    list->HandlePageKey(WM_KEYUP, VK_RETURN);
    EXPECT_NE(joined().find("request:item=8"), std::string::npos) << joined();
    EXPECT_EQ(list->LinkOf(2), "fallback");
}

// The button that commits to the list's choice goes to the chosen option's link, or to the
// default link when the option has none.
TEST_F(ChoiceTest, SelectionButtonCommitsToTheChosenLink) {
    auto* list = add<CControlSelect>(kKindSelect, "counts");
    for (const char* link : {"item=1", ""}) {
        CControlSelect::Option option;
        option.caption = QStringLiteral("line");
        option.value = link;
        list->options.push_back(option);
    }
    list->optionCount = 2;
    list->visibleRows = 2;
    list->defaultLink = "fallback";
    list->record.widthCells = 20;
    // Type 29 is the button that commits to the list's current option.
    CControlButton* go = button("go", 29, 8);
    show();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        list->setCurrentRow(row);
        log.clear();
        go->Click();
        EXPECT_NE(joined().find(row == 0 ? "request:item=1" : "request:fallback"), std::string::npos)
            << joined();
    }
}

// A list without entries shows "0/0" where the counts would divide by zero.
TEST_F(ChoiceTest, SelectWithoutEntriesShowsZeroOfZero) {
    auto* list = add<CControlSelect>(kKindSelect, "counts");
    list->visibleRows = 4;
    list->record.widthCells = 20;
    CControlText* pages = text("pages", "selectpage", 2, 2);
    CControlText* entry = text("entry", "selectoption", 4);
    show();
    EXPECT_EQ(pages->WindowText(), "0/0");
    EXPECT_EQ(entry->WindowText(), "0/0");
    // With no options, the list's own text is empty.
    EXPECT_EQ(list->WindowText(), "");
}

// ---- Scans given by the scan format ----

TEST_F(ChoiceTest, ScanFormatReachesCheckBoxesAndComboBoxes) {
    auto* list = add<CControlCheckbox>(kKindCheckBox, "dmg");
    list->record.flags = 2;
    list->optionSource = "D1:Dented::;D2:Wet";
    CControlText* chosen = text("chosen", "{dmg.svalue}", 2);
    CControlCheckbox* sealed = box("sealed", "g", 4);
    CControlCombobox* bin = combo("bin", "A1:Aisle 1:::4901;B2:Aisle 2", 6);
    show();
    struct Case {
        const char* format;
        const char* data;
        bool taken;
        const char* log;
    };
    // The ScanFormat setting names the control that receives the scan. The check-box list takes an
    // option key, a box its own key, and the combo a barcode or key. Data that the named control
    // cannot use is still taken but sounds tone 7. An unknown name is not taken and also sounds
    // tone 7.
    const Case cases[] = {
        {"dmg:x", "D2", true, ""},          {"sealed", "sealed", true, ""},
        {"bin:x", "4901", true, ""},        {"bin", "B2", true, ""},
        {"bin", "nothing", true, "tone:7"}, {"dmg", "D9", true, "tone:7"},
        {"missing", "B2", false, "tone:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.data);
        config.values["ScanFormat"] = c.format;
        log.clear();
        EXPECT_EQ(scanreport::Deliver(c.data, 0), c.taken);
        EXPECT_EQ(joined(), c.log);
    }
    // The failed scans leave earlier results alone: "D2" still shows "Wet" and the combo stays on
    // B2.
    EXPECT_EQ(chosen->WindowText(), "Wet");
    EXPECT_TRUE(sealed->Checked());
    EXPECT_EQ(bin->SelectedValue(), "B2");
}
