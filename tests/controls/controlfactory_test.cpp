// Pools of the control factory: refills, reuse, per-use kinds and refills asked from a worker.

#include "page/controlfactory.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <atomic>
#include <thread>

#include "controls/controlbutton.h"
#include "controls/controlinput.h"
#include "controls/controlrichbox.h"
#include "controls/controltext.h"
#include "controltestsupport.h"

namespace {

using controltest::ControlEnvironment;

class FactoryTest : public ControlEnvironment {
  protected:
    // Runs `work` on a worker while this (window) thread keeps handling messages.
    CControl* acquireFromWorker(int kind, int argument) {
        // The flag is atomic because the worker writes it while this thread polls it.
        std::atomic<bool> done{false};
        CControl* result = nullptr;
        // The worker writes result by reference. This thread reads it only after join, so the
        // write is complete by then.
        std::thread worker([&] {
            result = ControlFactory::Acquire(kind, argument);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.join();
        return result;
    }
};

// These are the pool sizes after the environment's start-up fill. A kind with 0 is either made per
// use (input, rich box) or has no fill.
TEST_F(FactoryTest, StartQuantitiesPerKind) {
    const std::vector<std::pair<int, int>> table = {
        {kKindText, 100},   {kKindButton, 32},     {kKindInput, 0},     {kKindSplash, 2},  {kKindSelect, 2},
        {kKindHint, 32},    {kKindPrint, 2},       {kKindSetting, 64},  {kKindMessage, 2}, {kKindMenu, 2},
        {kKindFile, 32},    {kKindImage, 32},      {kKindCompare, 2},   {kKindSubPage, 4}, {kKindDataSet, 10},
        {kKindComment, 10}, {kKindDataOperate, 0}, {kKindGrid, 2},      {kKindSql, 0},     {kKind49, 0},
        {kKindRadio, 32},   {kKindCheckBox, 32},   {kKindComboBox, 32}, {kKindRichBox, 0}, {kKindFrame, 32},
    };
    for (const auto& [kind, count] : table)
        EXPECT_EQ(ControlFactory::PoolSize(kind), count) << "kind " << kind;
}

// Each kind in the list is acquired and released once, and the control it returns must carry the
// kind it was asked for.
TEST_F(FactoryTest, EveryKindIsHandedOutWithItsKind) {
    for (int kind :
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 20, 26, 27, 28, 39, 48, 241, 242, 243, 244, 245}) {
        CControl* control = ControlFactory::Acquire(kind, 0);
        ASSERT_NE(control, nullptr) << "kind " << kind;
        EXPECT_EQ(control->kind, kind);
        ControlFactory::Release(control);
    }
}

// Kind 0 and kinds outside the table give nullptr. Fill with a null control returns the kind
// unchanged, as an unsigned 32-bit value.
TEST_F(FactoryTest, UnknownKindsYieldNothing) {
    EXPECT_EQ(ControlFactory::Acquire(0, 0), nullptr);
    for (int kind : {13, 99, 246}) {
        EXPECT_EQ(ControlFactory::Acquire(kind, 0), nullptr) << kind;
        EXPECT_EQ(ControlFactory::Fill(nullptr, kind, 0), static_cast<std::uint32_t>(kind)) << kind;
    }
    // Kinds with a pool that nothing fills.
    for (int kind : {kKind49, kKind50, kKind51}) EXPECT_EQ(ControlFactory::Acquire(kind, 0), nullptr);
}

// Taking all 100 texts empties the pool. The 101st Acquire refills it with another 100 and hands
// out one, leaving 99. Releasing all 101 gives 99 + 101 = 200, so the pool grows past its start
// size.
TEST_F(FactoryTest, TheHundredAndFirstTextRefillsThePool) {
    std::vector<CControl*> taken;
    for (int i = 0; i < 100; ++i) taken.push_back(ControlFactory::Acquire(kKindText, 0));
    EXPECT_EQ(ControlFactory::PoolSize(kKindText), 0);
    CControl* extra = ControlFactory::Acquire(kKindText, 0);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(ControlFactory::PoolSize(kKindText), 99);
    taken.push_back(extra);
    for (CControl* control : taken) ControlFactory::Release(control);
    EXPECT_EQ(ControlFactory::PoolSize(kKindText), 200);
}

TEST_F(FactoryTest, ReleasedControlComesBackClean) {
    auto* text = static_cast<CControlText*>(ControlFactory::Acquire(kKindText, 0));
    text->SetName("title");
    text->SetActionText("x=1");
    text->record.col = 4;
    text->record.hidden = 1;
    text->record.foreColor = 0x123456;
    text->valueText = "v";
    text->displayText = QStringLiteral("shown");
    text->alignment = 3;
    ControlFactory::Release(text);

    // A released control goes to the end of its pool: take the whole pool to meet it again.
    std::vector<CControl*> taken;
    CControl* again = nullptr;
    // The pool held 99 texts before the release put this one at the end, so the loop takes 100
    // controls before it meets it again.
    while (!again) {
        CControl* c = ControlFactory::Acquire(kKindText, 0);
        if (c == text) again = c;
        taken.push_back(c);
    }
    EXPECT_TRUE(text->name.empty());
    EXPECT_EQ(text->record.col, 0);
    EXPECT_EQ(text->record.hidden, 0);
    EXPECT_EQ(text->record.foreColor, 0u);
    // The reset points the record's window back at the control's own widget rather than leaving it
    // null.
    EXPECT_EQ(text->record.hwnd, static_cast<QWidget*>(text));
    EXPECT_TRUE(text->valueText.empty());
    EXPECT_TRUE(text->displayText.isEmpty());
    EXPECT_EQ(text->alignment, 0);
    for (CControl* c : taken) ControlFactory::Release(c);
}

// Release resets the button in place, so its fields can be read straight after without acquiring
// it again.
TEST_F(FactoryTest, ButtonPressedStateIsClearedOnRelease) {
    auto* button = static_cast<CControlButton*>(ControlFactory::Acquire(kKindButton, 0));
    button->pressed = 1;
    button->url = "next.hap";
    ControlFactory::Release(button);
    EXPECT_EQ(button->pressed, 0);
    EXPECT_TRUE(button->url.empty());
}

// Inputs are not pooled: each Acquire builds a new widget from the argument. The 0x100 bit turns
// on MultiLine, and creation keeps 0x123 and 0x70.
TEST_F(FactoryTest, InputsAreMadePerUseAndDestroyedOnRelease) {
    auto* first = static_cast<CControlInput*>(ControlFactory::Acquire(kKindInput, 0x100 | 0x23));
    auto* second = static_cast<CControlInput*>(ControlFactory::Acquire(kKindInput, 0x0070));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->creation, 0x123);
    EXPECT_TRUE(first->MultiLine());
    EXPECT_EQ(second->creation, 0x70);
    EXPECT_FALSE(second->MultiLine());
    EXPECT_EQ(ControlFactory::PoolSize(kKindInput), 0);

    // QPointer becomes null once its widget is destroyed, which shows that Release deletes inputs
    // rather than pooling them.
    QPointer<QWidget> window(first);
    ControlFactory::Release(first);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(ControlFactory::PoolSize(kKindInput), 0);
    ControlFactory::Release(second);

    // A rich box keeps only the low byte of its argument: 0x1234 gives 0x34. Like inputs, it is
    // destroyed on release.
    auto* rich = static_cast<CControlRichbox*>(ControlFactory::Acquire(kKindRichBox, 0x1234));
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->creation, 0x34);
    QPointer<QWidget> richWindow(rich);
    ControlFactory::Release(rich);
    EXPECT_TRUE(richWindow.isNull());
}

// A Release from another thread only schedules deletion. The widget dies once this thread
// processes its DeferredDelete events.
TEST_F(FactoryTest, InputReleasedByTheReaderIsDeletedOnTheWindowThread) {
    CControl* input = ControlFactory::Acquire(kKindInput, 0);
    QPointer<QWidget> window(input->GetHwnd());
    std::thread reader([input] { ControlFactory::Release(input); });
    reader.join();
    EXPECT_FALSE(window.isNull());  // not deleted off its thread
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

// The two splash controls of the start fill are taken first, so the worker's Acquire finds the
// pool empty and must ask this thread to refill.
TEST_F(FactoryTest, WorkerWaitsForTheWindowThreadToRefill) {
    std::vector<CControl*> taken;
    for (int i = 0; i < 2; ++i) taken.push_back(ControlFactory::Acquire(kKindSplash, 0));
    ASSERT_EQ(ControlFactory::PoolSize(kKindSplash), 0);

    CControl* fromWorker = acquireFromWorker(kKindSplash, 0);
    ASSERT_NE(fromWorker, nullptr);
    EXPECT_EQ(fromWorker->kind, kKindSplash);
    // Exactly one refill was answered. The pool then holds 1: the refill of 2 less the one handed
    // to the worker.
    EXPECT_EQ(fillsAnswered, 1);
    EXPECT_EQ(ControlFactory::PoolSize(kKindSplash), 1);

    // An input asked from the worker is made with the 16 bits of its creation value.
    auto* input = static_cast<CControlInput*>(acquireFromWorker(kKindInput, 0x10125));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->creation, 0x0125);
    EXPECT_EQ(input->thread(), QCoreApplication::instance()->thread());
    ControlFactory::Release(input);

    taken.push_back(fromWorker);
    for (CControl* c : taken) ControlFactory::Release(c);
}

// With answerFills off, the refill request goes unanswered. The worker then gets nullptr, and
// nothing is added to the pool.
TEST_F(FactoryTest, WorkerGivesUpWhenTheWindowThreadDoesNotAnswer) {
    answerFills = false;
    std::vector<CControl*> taken;
    for (int i = 0; i < 2; ++i) taken.push_back(ControlFactory::Acquire(kKindMessage, 0));
    EXPECT_EQ(acquireFromWorker(kKindMessage, 0), nullptr);
    EXPECT_EQ(ControlFactory::PoolSize(kKindMessage), 0);
    for (CControl* c : taken) ControlFactory::Release(c);
}

TEST_F(FactoryTest, ScriptWrapperIsUnboundBeforeTheControlIsPooled) {
    std::vector<std::pair<CControl*, std::string>> unbound;
    // The unbinder records the control's name at the moment it is called.
    ControlFactory::SetScriptUnbinder([&](CControl* c) { unbound.emplace_back(c, c->name); });
    CControl* hint = ControlFactory::Acquire(kKindHint, 0);
    hint->SetName("beep");
    ControlFactory::Release(hint);
    // The unbinder is cleared so that later releases do not call into this test's captured vector.
    ControlFactory::SetScriptUnbinder(nullptr);
    ASSERT_EQ(unbound.size(), 1u);
    EXPECT_EQ(unbound[0].first, hint);
    EXPECT_EQ(unbound[0].second, "beep");  // still named: unbinding comes before the reset
}

}  // namespace
