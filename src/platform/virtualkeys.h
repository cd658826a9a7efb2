#pragma once
// Keys from Qt as Windows virtual-key codes: everything past the input filter speaks VK codes.

#include <Qt>
#include <cstdint>

class QKeyEvent;

namespace platform {

enum : std::uint32_t {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_NUMPAD0 = 0x60,
    VK_F1 = 0x70,
    VK_F24 = 0x87,
};

// The VK code of a Qt key with its modifiers (the keypad modifier selects the VK_NUMPAD range);
// 0 when the key has no VK code.
std::uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// Key-down or key-up message for a key with these modifiers: with Alt held it is a system key.
std::uint32_t KeyMessageFor(bool pressed, Qt::KeyboardModifiers modifiers);

struct KeyMessage {
    std::uint32_t message = 0;     // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
    std::uint32_t virtualKey = 0;  // 0: the key has no VK code
};
KeyMessage TranslateKeyEvent(const QKeyEvent& event);

}  // namespace platform
