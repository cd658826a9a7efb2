// Comments: binding to an input through the page's lists or its comparison control, and the text
// that follows the input's value.

#include "controls/controlcomment.h"

#include <QTest>

#include "controls/controlinput.h"
#include "controltestsupport.h"

namespace {

using controltest::ControlEnvironment;
using controltest::FakePage;

class CommentTest : public ControlEnvironment {
  protected:
    // The base environment is set up before any control is taken from ControlFactory, and TearDown
    // mirrors this by releasing both controls before the base tears down.
    void SetUp() override {
        ControlEnvironment::SetUp();
        input = static_cast<CControlInput*>(ControlFactory::Acquire(kKindInput, 0));
        input->SetName("code");
        comment = static_cast<CControlComment*>(ControlFactory::Acquire(kKindComment, 0));
        comment->SetText("before");
        // A real colour is set here so that BindsThroughTheValueLists can see Attach replace it
        // with kColourUnset.
        comment->record.foreColor = 0x123456;
        comment->inputName = "code";
        comment->keyListName = "keys";
        comment->textListName = "names";
        // "keys" and "names" both hold three entries and pair by index, so "B2" goes with
        // "banana". "two" holds only two entries, which gives a count mismatch against "keys".
        page.lists = {
            {"keys", {"A1", "B2", "C3"}}, {"names", {"apple", "banana", "cherry"}}, {"two", {"x", "y"}}};
        page.controls = {input, comment};
        view.show();
    }
    void TearDown() override {
        ControlFactory::Release(comment);
        ControlFactory::Release(input);
        ControlEnvironment::TearDown();
    }
    FakePage page;
    CControlInput* input = nullptr;
    CControlComment* comment = nullptr;
};

// Attach resolves the input named "code" and both lists by name, records their common length as
// entryCount and adds the comment to the input's comments. TextAt(3) is one past the last of three
// entries, so it returns nullptr.
TEST_F(CommentTest, BindsThroughTheValueLists) {
    comment->Attach(&page);
    EXPECT_EQ(comment->entryCount, 3);
    EXPECT_EQ(comment->record.foreColor, kColourUnset);  // the page's colours apply
    EXPECT_TRUE(comment->displayText.isEmpty());
    ASSERT_EQ(input->comments.size(), 1u);
    EXPECT_EQ(input->comments[0], comment);
    EXPECT_STREQ(comment->TextAt(1), "banana");
    EXPECT_EQ(comment->TextAt(3), nullptr);

    // The comment needs a window before ShowTextFor, because the test checks that showing a
    // matched text makes it visible.
    comment->Create(1, 0, 0xFFFFFF);
    EXPECT_TRUE(comment->ShowTextFor("B2"));
    EXPECT_EQ(comment->displayText, QStringLiteral("banana"));
    EXPECT_TRUE(comment->isVisible());
    // Keys compare exactly: no match keeps the text.
    EXPECT_FALSE(comment->ShowTextFor("b2"));
    // A trailing space also misses. Each failed lookup returns false and leaves "banana" in place.
    EXPECT_FALSE(comment->ShowTextFor("B2 "));
    EXPECT_EQ(comment->displayText, QStringLiteral("banana"));
}

// Every case must leave the comment fully unbound: entryCount 0, no entry in the input's comments,
// and no key that ShowTextFor can match.
TEST_F(CommentTest, StaysUnboundWhenTheListsDoNotMatch) {
    struct Case {
        const char* keyList;
        const char* textList;
        const char* inputName;
    };
    const Case cases[] = {
        {"keys", "two", "code"},                                   // counts differ
        {"missing", "names", "code"},                              // no key list
        {"keys", "missing", "code"},                               // no text list
        {"keys", "", "code"},         {"keys", "names", "other"},  // no such input
    };
    for (const Case& c : cases) {
        comment->keyListName = c.keyList;
        comment->textListName = c.textList;
        comment->inputName = c.inputName;
        // The input's list is cleared on each pass, so the emptiness check below reflects only
        // this pass's Attach.
        input->comments.clear();
        comment->Attach(&page);
        EXPECT_EQ(comment->entryCount, 0) << c.keyList << "/" << c.textList << "/" << c.inputName;
        EXPECT_TRUE(input->comments.empty());
        EXPECT_FALSE(comment->ShowTextFor("x"));
        EXPECT_TRUE(comment->displayText.isEmpty());
    }
}

// With keyListName cleared, the keys come from the page's comparison control under the input's
// name, while the texts still come from "names". Key "3" is the third entry, so it shows "cherry".
TEST_F(CommentTest, KeysFromTheComparisonControl) {
    comment->keyListName.clear();
    comment->Attach(&page);
    EXPECT_EQ(comment->entryCount, 0);  // the page has no comparison control

    page.hasCompare = true;
    page.compareKeys["code"] = {"1", "2", "3"};
    comment->Attach(&page);
    EXPECT_EQ(comment->entryCount, 3);
    EXPECT_TRUE(comment->ShowTextFor("3"));
    EXPECT_EQ(comment->displayText, QStringLiteral("cherry"));

    // Attach recomputes the binding each time: an empty key set gives zero entries even though
    // "names" still holds three.
    page.compareKeys["code"] = {};
    comment->Attach(&page);
    EXPECT_EQ(comment->entryCount, 0);
}

// Reset drops the entries and the input name, so TextAt finds nothing even at index 0.
TEST_F(CommentTest, ResetForgetsTheBinding) {
    comment->Attach(&page);
    comment->Reset();
    EXPECT_EQ(comment->entryCount, 0);
    EXPECT_EQ(comment->TextAt(0), nullptr);
    EXPECT_TRUE(comment->inputName.empty());
}

}  // namespace

// An open tool-tip of a comment never goes on showing a text the comment no longer has: a
// completion that changes the comment closes it; one that matches no key leaves it open.
TEST_F(CommentTest, CompletionClosesTheCommentsStaleToolTip) {
    // This setting makes a click on the comment open its tool-tip. It is erased at the end so that
    // no other test sees it.
    config.values["ToolTip_Text"] = "1";
    comment->Attach(&page);
    comment->Create(1, 0, 0xFFFFFF);
    input->Create(1, 0, 0xFFFFFF);
    input->inputMode = 3;
    // Each case starts from "apple" with its tool-tip open.
    comment->ShowTextFor("A1");
    const struct {
        const char* typed;
        bool stillOpen;
        const char* shown;
    } cases[] = {{"ZZ", true, "apple"}, {"C3", false, "cherry"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::mouseClick(comment, Qt::LeftButton);
        ASSERT_TRUE(CControlText::ToolTipOpen());
        input->SetEditText(c.typed);
        input->Complete(false);
        EXPECT_EQ(comment->displayText, QString::fromLatin1(c.shown));
        EXPECT_EQ(CControlText::ToolTipOpen(), c.stillOpen);
        // The tool-tip is closed after each case, so the next click opens a fresh one.
        CControlText::CloseAnyToolTip();
    }
    config.values.erase("ToolTip_Text");
}
