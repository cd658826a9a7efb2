// Messages posted to the main window that name a page or a control: one that arrives after the
// page or control was released, reused or deleted names nothing, so its handler drops it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page/control.h"
#include "page/controlfactory.h"
#include "page/tovikpage.h"
#include "platform/messages.h"

namespace {

using namespace platform;

struct Message {
    std::uint32_t msg;
    WPARAM w;
    LPARAM l;
};

// Stands in for the main window: keeps what arrives.
class Receiver {
  public:
    Receiver() {
        AttachMessageHandler(&target, [this](std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
            received.push_back({msg, w, l});
            return 0;
        });
    }
    // The next message, once the event loop has delivered it.
    Message Next() {
        QElapsedTimer clock;
        clock.start();
        while (received.empty() && clock.elapsed() < 10000) QCoreApplication::processEvents();
        EXPECT_FALSE(received.empty()) << "nothing arrived";
        if (received.empty()) return {};
        Message m = received.front();
        received.erase(received.begin());
        return m;
    }

    QObject target;
    std::vector<Message> received;
};

// Every kind the factory knows is a bare control here; inputs are made per use and deleted.
class FactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int kind = 1; kind < 256; ++kind)
            if (ControlFactory::Quantities(kind, nullptr, nullptr))
                ControlFactory::RegisterKind(kind,
                                             [kind](QWidget*, int) { return new CControl(kind, nullptr); });
        ASSERT_EQ(ControlFactory::Fill(&parent, 0, 0), 0u);
    }
    void TearDown() override { ControlFactory::Destroy(); }

    QWidget parent;
    Receiver receiver;
};

// One kind of message that names a control: how it is posted and how the handler takes it back.
struct ControlMessage {
    const char* name;
    std::uint32_t msg;
    std::function<bool(QObject*, CControl*)> post;
    std::function<CControl*(const Message&)> take;
};

std::vector<ControlMessage> controlMessages() {
    return {
        {"button action", UM_BUTTON_ACTION, PostButtonAction,
         [](const Message& m) { return ButtonActionControl(m.w, m.l); }},
        {"run action", UM_RUN_ACTION, [](QObject* to, CControl* c) { return PostRunAction(to, c, 7); },
         [](const Message& m) {
             int event = -1;
             CControl* control = RunActionControl(m.w, m.l, &event);
             EXPECT_EQ(event, 7);
             return control;
         }},
        {"combo list", UM_SHOW_COMBO_LIST, PostShowComboList,
         [](const Message& m) { return ListControl(m.w, m.l); }},
        {"check list", UM_SHOW_CHECK_LIST, PostShowCheckList,
         [](const Message& m) { return ListControl(m.w, m.l); }},
    };
}

TEST_F(FactoryTest, ControlMessagesFindOnlyTheControlAsItWasPosted) {
    for (const ControlMessage& kind : controlMessages()) {
        SCOPED_TRACE(kind.name);

        // Still with its page: found.
        CControl* button = ControlFactory::Acquire(kKindButton, 0);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(kind.post(&receiver.target, button));
        Message m = receiver.Next();
        EXPECT_EQ(m.msg, kind.msg);
        EXPECT_EQ(kind.take(m), button);

        // Back in the pool before the message arrives: nothing.
        ASSERT_TRUE(kind.post(&receiver.target, button));
        ControlFactory::Release(button);
        EXPECT_EQ(kind.take(receiver.Next()), nullptr);

        // Handed out again to another page (the same object): the old message still finds nothing,
        // a new one finds it.
        ASSERT_TRUE(kind.post(&receiver.target, button));
        const int pooled = ControlFactory::PoolSize(kKindButton);
        std::vector<CControl*> taken;
        for (int i = 0; i < pooled; ++i) taken.push_back(ControlFactory::Acquire(kKindButton, 0));
        ASSERT_NE(std::find(taken.begin(), taken.end(), button), taken.end()) << "the pool gives it back";
        EXPECT_EQ(kind.take(receiver.Next()), nullptr);
        ASSERT_TRUE(kind.post(&receiver.target, button));
        EXPECT_EQ(kind.take(receiver.Next()), button);
        for (CControl* control : taken) ControlFactory::Release(control);

        // A kind made per use is deleted on release: nothing, and nothing read from freed memory.
        CControl* input = ControlFactory::Acquire(kKindInput, 0);
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(kind.post(&receiver.target, input));
        ControlFactory::Release(input);
        EXPECT_EQ(kind.take(receiver.Next()), nullptr);
    }
}

TEST_F(FactoryTest, RunActionKeepsTheEventBesideTheGeneration) {
    CControl* control = ControlFactory::Acquire(kKindText, 0);
    ASSERT_NE(control, nullptr);
    for (int event : {0, 3, 7, 255, -1}) {
        ASSERT_TRUE(PostRunAction(&receiver.target, control, event));
        const Message m = receiver.Next();
        int got = 12345;
        EXPECT_EQ(RunActionControl(m.w, m.l, &got), control);
        EXPECT_EQ(got, event);
        // The event alone, as a post without the generation would give it: dropped.
        EXPECT_EQ(RunActionControl(m.w, m.l & 0xFFFFFFFF, &got), nullptr);
    }
    ControlFactory::Release(control);
}

TEST(PageMessages, ShowPageFindsOnlyThePageAsItWasPosted) {
    Receiver receiver;
    for (bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "pooled pages" : "pages made one by one");
        if (engine) {
            ASSERT_EQ(CTovikPage::InitEngine(), 0u);
        }

        CTovikPage* page = CTovikPage::NewPage();
        ASSERT_TRUE(CTovikPage::PostShowPage(&receiver.target, page));
        Message m = receiver.Next();
        EXPECT_EQ(m.msg, std::uint32_t{UM_SHOW_PAGE});
        EXPECT_EQ(CTovikPage::ShownPage(m.w, m.l), page);

        // Released, and with the pool taken again as the next page, before the message arrives.
        ASSERT_TRUE(CTovikPage::PostShowPage(&receiver.target, page));
        CTovikPage::Release(page);
        CTovikPage* next = CTovikPage::NewPage();
        if (engine) {
            EXPECT_EQ(next, page) << "the pool hands the same object out again";
        }
        m = receiver.Next();
        EXPECT_EQ(CTovikPage::ShownPage(m.w, m.l), nullptr);
        ASSERT_TRUE(CTovikPage::PostShowPage(&receiver.target, next));
        m = receiver.Next();
        EXPECT_EQ(CTovikPage::ShownPage(m.w, m.l), next);
        CTovikPage::Release(next);

        if (engine) CTovikPage::ReleaseEngine();
    }
    EXPECT_EQ(CTovikPage::PostShowPage(&receiver.target, nullptr), false);
}

}  // namespace
