/*
 * Checks that Qt key codes with their modifiers become Windows virtual-key codes, and that a key
 * event becomes the right key message. The first test runs a table through VirtualKeyFromQt. The
 * second builds QKeyEvents for the F key and checks the message and virtual key that
 * TranslateKeyEvent returns.
 */
#include "platform/virtualkeys.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include "platform/messages.h"

using namespace platform;

// The keypad modifier moves digits and operators to the keypad codes, so Key_Minus gives 0x6D with
// it and 0xBD without it. Shift never changes the code, and Key_unknown must give 0.
TEST(VirtualKeys, QtKeysMapToWindowsCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::uint32_t vk;
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, 0x41},
        {Qt::Key_Z, Qt::ShiftModifier, 0x5A},
        {Qt::Key_0, Qt::NoModifier, 0x30},
        {Qt::Key_9, Qt::NoModifier, 0x39},
        {Qt::Key_Exclam, Qt::ShiftModifier, 0x31},  // Shift+1 is still the "1" key
        {Qt::Key_0, Qt::KeypadModifier, 0x60},
        {Qt::Key_5, Qt::KeypadModifier, 0x65},
        {Qt::Key_9, Qt::KeypadModifier, 0x69},
        {Qt::Key_Asterisk, Qt::KeypadModifier, 0x6A},
        {Qt::Key_Plus, Qt::KeypadModifier, 0x6B},
        {Qt::Key_Comma, Qt::KeypadModifier, 0x6C},
        {Qt::Key_Minus, Qt::KeypadModifier, 0x6D},
        {Qt::Key_Period, Qt::KeypadModifier, 0x6E},
        {Qt::Key_Slash, Qt::KeypadModifier, 0x6F},
        {Qt::Key_Minus, Qt::NoModifier, 0xBD},  // main block minus is not the keypad's
        {Qt::Key_Enter, Qt::KeypadModifier, 0x0D},
        {Qt::Key_Home, Qt::KeypadModifier, 0x24},  // keypad with Num Lock off
        {Qt::Key_F1, Qt::NoModifier, 0x70},
        {Qt::Key_F12, Qt::NoModifier, 0x7B},
        {Qt::Key_F13, Qt::NoModifier, 0x7C},
        {Qt::Key_F24, Qt::NoModifier, 0x87},
        {Qt::Key_Left, Qt::NoModifier, 0x25},
        {Qt::Key_Up, Qt::NoModifier, 0x26},
        {Qt::Key_Right, Qt::NoModifier, 0x27},
        {Qt::Key_Down, Qt::NoModifier, 0x28},
        {Qt::Key_Return, Qt::NoModifier, 0x0D},
        {Qt::Key_Escape, Qt::NoModifier, 0x1B},
        {Qt::Key_Tab, Qt::NoModifier, 0x09},
        {Qt::Key_Backtab, Qt::ShiftModifier, 0x09},
        {Qt::Key_Backspace, Qt::NoModifier, 0x08},
        {Qt::Key_Space, Qt::NoModifier, 0x20},
        {Qt::Key_Delete, Qt::NoModifier, 0x2E},
        {Qt::Key_unknown, Qt::NoModifier, 0},
    };
    // The table has no labels, so the Qt key in hex marks which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromQt(c.key, c.mods), c.vk) << "Qt key 0x" << std::hex << c.key;
}

// Alt picks the system messages whether or not Shift is held; Shift alone keeps the plain ones.
TEST(VirtualKeys, AltMakesASystemKey) {
    struct Case {
        QEvent::Type type;
        Qt::KeyboardModifiers mods;
        std::uint32_t message;
    };
    const Case cases[] = {
        {QEvent::KeyPress, Qt::NoModifier, WM_KEYDOWN},
        {QEvent::KeyRelease, Qt::ShiftModifier, WM_KEYUP},
        {QEvent::KeyPress, Qt::AltModifier, WM_SYSKEYDOWN},
        {QEvent::KeyRelease, Qt::AltModifier | Qt::ShiftModifier, WM_SYSKEYUP},
    };
    for (const Case& c : cases) {
        QKeyEvent event(c.type, Qt::Key_F, c.mods);
        KeyMessage message = TranslateKeyEvent(event);
        EXPECT_EQ(message.message, c.message);
        // 0x46 is expected in all four cases, because only the event type and the modifiers vary.
        EXPECT_EQ(message.virtualKey, 0x46u);
    }
}
