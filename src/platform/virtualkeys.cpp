/*
 * Translates Qt key events into Windows-style key messages. VirtualKeyFromQt picks a VK code by
 * trying rules in a fixed order, and the first rule that gives a non-zero code wins: first the
 * keypad rules (only with the keypad modifier), then the fixed table, the letter, digit and
 * function-key ranges, and last the main-block table. KeyMessageFor picks the down or up message,
 * and its system variant when Alt is held. TranslateKeyEvent applies both rules to one QKeyEvent,
 * and a virtual key of 0 means the key has no code.
 */
#include "platform/virtualkeys.h"

#include <QKeyEvent>

#include "platform/messages.h"

namespace platform {
namespace {

// One table row: a Qt key value and the VK code it becomes.
struct KeyPair {
    int qt;
    std::uint32_t vk;
};

// Keys that keep one VK code whatever the keypad modifier says.
constexpr KeyPair kFixed[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},      {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},     {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Pause, 0x13},         {Qt::Key_CapsLock, 0x14},   {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, 0x21},     {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},           {Qt::Key_Home, 0x24},       {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},  {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Select, 0x29},        {Qt::Key_Print, 0x2C},      {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},        {Qt::Key_Help, 0x2F},       {Qt::Key_Meta, 0x5B},
    {Qt::Key_Menu, 0x5D},          {Qt::Key_NumLock, 0x90},    {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Clear, 0x0C},
};

// Keys of the main block; shifted symbols give the VK code of their key on a US layout.
constexpr KeyPair kMain[] = {
    {Qt::Key_Exclam, '1'},        {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},       {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},     {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},     {Qt::Key_ParenRight, '0'},
    {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Colon, 0xBA},
    {Qt::Key_Equal, 0xBB},        {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},        {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},        {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},       {Qt::Key_Greater, 0xBE},
    {Qt::Key_Slash, 0xBF},        {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_BracketLeft, 0xDB},  {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},    {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE},   {Qt::Key_QuoteDbl, 0xDE},
};

// Keys of the numeric keypad (with the keypad modifier).
constexpr KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},   {Qt::Key_Comma, 0x6C},
    {Qt::Key_Minus, 0x6D},    {Qt::Key_Period, 0x6E}, {Qt::Key_Slash, 0x6F},
};

// Scans the table in order and returns the first matching row's code, or 0 when no row matches;
// callers read 0 as "try the next rule", so a row mapping to 0 would be skipped.
template <std::size_t N>
std::uint32_t lookup(const KeyPair (&table)[N], int qtKey) {
    for (const KeyPair& pair : table)
        if (pair.qt == qtKey) return pair.vk;
    return 0;
}

}  // namespace

std::uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
    // The keypad rules come first, so the same Qt key gets a different code on the keypad:
    // Qt::Key_5 with the keypad modifier gives VK_NUMPAD0 + 5 = 0x65, while without the modifier
    // it reaches the digit rule below.
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return VK_NUMPAD0 + static_cast<std::uint32_t>(qtKey - Qt::Key_0);
        // Keypad keys that are not in kKeypad, such as Enter or the arrows, fall through to the
        // general rules as if the modifier were absent.
        if (std::uint32_t vk = lookup(kKeypad, qtKey)) return vk;
    }
    if (std::uint32_t vk = lookup(kFixed, qtKey)) return vk;
    // Qt's values for Key_A to Key_Z and Key_0 to Key_9 are the ASCII codes of the capital letters
    // and digits, and those equal their VK codes, so the value passes through unchanged.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<std::uint32_t>(qtKey);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<std::uint32_t>(qtKey);
    // Qt numbers F1 to F24 contiguously, so the offset carries over: Key_F3 gives VK_F1 + 2 =
    // 0x72.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + static_cast<std::uint32_t>(qtKey - Qt::Key_F1);
    // The main-block table is tried last. It returns 0 for any key it lacks, which is the "no VK
    // code" result.
    return lookup(kMain, qtKey);
}

std::uint32_t KeyMessageFor(bool pressed, Qt::KeyboardModifiers modifiers) {
    // Only Alt makes a system message; Shift or Control alone keep WM_KEYDOWN and WM_KEYUP.
    const bool system = modifiers.testFlag(Qt::AltModifier);
    if (pressed) return system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    return system ? WM_SYSKEYUP : WM_KEYUP;
}

KeyMessage TranslateKeyEvent(const QKeyEvent& event) {
    KeyMessage out;
    // Every event type other than KeyPress counts as a release.
    out.message = KeyMessageFor(event.type() == QEvent::KeyPress, event.modifiers());
    out.virtualKey = VirtualKeyFromQt(event.key(), event.modifiers());
    return out;
}

}  // namespace platform
