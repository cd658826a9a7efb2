// The key history behind the exit sequences, and the configured hot-key chords.

#include "shell/hotkeys.h"

#include <set>

#include <gtest/gtest.h>

using namespace shell;

TEST(KeyHistory, MatchesTheNewestCodesAcrossTheFold) {
    KeyHistory history;
    const std::uint32_t exit[] = {0x70, 0x71, 0x72};
    EXPECT_FALSE(history.EndsWith(exit, 3));
    // Enough keys to fold the ring several times, the sequence straddling a fold.
    for (std::uint32_t code = 1; code <= 21; ++code) history.Add(code);
    for (std::uint32_t code : exit) history.Add(code);
    EXPECT_TRUE(history.EndsWith(exit, 3));
    const std::uint32_t older[] = {20, 21, 0x70};
    EXPECT_FALSE(history.EndsWith(older, 3));
    history.Add(0x41);
    EXPECT_FALSE(history.EndsWith(exit, 3));
    const std::uint32_t eight[] = {19, 20, 21, 0x70, 0x71, 0x72, 0x41};
    EXPECT_TRUE(history.EndsWith(eight, 7));
    history.Clear();
    EXPECT_FALSE(history.EndsWith(exit, 3));
    EXPECT_FALSE(history.EndsWith(exit, 0));
}

TEST(HotKeys, DefinitionsParseOrAreRefused) {
    struct Case {
        const char* definition;
        bool valid;
        int action;
        const char* keys;
        const char* text;
    };
    const Case cases[] = {
        {"1:AB:file://menu", true, 1, "AB", "file://menu"},
        {"97: a b :", true, 97, "ab", ""},
        {"100:ABCD:x", true, 100, "ABC", "x"},            // at most three keys
        {"2:AAB:  \tsub.hap", true, 2, "AB", "sub.hap"},  // repeated keys count once; leading blanks skipped
        {"3:AB:x", false, 0, "", ""},
        {"1::x", false, 0, "", ""},
        {"#invalid", false, 0, "", ""},
        {"", false, 0, "", ""},
        {"x:AB:y", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        HotKey hotKey;
        ASSERT_EQ(ParseHotKey(c.definition, &hotKey), c.valid) << c.definition;
        if (!c.valid) continue;
        EXPECT_EQ(hotKey.action, c.action) << c.definition;
        EXPECT_EQ(hotKey.keys, c.keys) << c.definition;
        EXPECT_EQ(hotKey.text, c.text) << c.definition;
    }
}

TEST(HotKeys, ChordsFireWhenAllKeysAreDown) {
    HotKeyModule module;
    module.Load({"1:AB:first", "97:ab:settings", "2:BA:replaced?", "1:AB:second", "#invalid"});
    ASSERT_EQ(module.Definitions().size(), 2u);
    EXPECT_EQ(module.Definitions()[0].text, "second");  // same keys: the later one replaces it
    std::set<std::uint32_t> down;
    auto isDown = [&](std::uint32_t vk) { return down.count(vk) > 0; };
    down = {0x41};
    EXPECT_EQ(module.Match(isDown), nullptr);
    down = {0x41, 0x42};
    ASSERT_NE(module.Match(isDown), nullptr);
    EXPECT_EQ(module.Match(isDown)->text, "second");
    down = {0x70, 0x71};  // F1 and F2 are the shortcut characters "a" and "b"
    ASSERT_NE(module.Match(isDown), nullptr);
    EXPECT_EQ(module.Match(isDown)->action, 97);
    module.SetDisabled(true);
    EXPECT_EQ(module.Match(isDown), nullptr);
}
