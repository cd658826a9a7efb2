// Request parameters: encoded names and values, one parameter per name, and the room of the address.

#include <gtest/gtest.h>

#include "page/requestparams.h"

using namespace pageaction;

// Each case appends name=value to a copy of the address and checks the whole result. "?" is added
// when there is no query and "&" otherwise. Every earlier parameter with that name is dropped
// before the new one goes last, so "next?qty=1&qty=2" with an empty value becomes "next?qty=".
// Reserved characters come out in uppercase hex (%26, %7B); control and high bytes come out in
// lowercase (%0d, %fa).
TEST(RequestParams, AppendEncodesAndReplaces) {
    struct Case {
        std::string address;
        std::string name;
        std::string value;
        std::string result;
    };
    const Case cases[] = {
        {"next", "qty", "5", "next?qty=5"},
        {"next?a=1", "qty", "5", "next?a=1&qty=5"},
        {"next?qty=1&a=2", "qty", "5", "next?a=2&qty=5"},
        {"next?qty=1&qty=2", "qty", "", "next?qty="},
        {"next?", "a", "1", "next?a=1"},
        {"next", "note", "a&b=c", "next?note=a%26b%3Dc"},
        {"next", "note", "#1 and ?", "next?note=%231%20and%20%3F"},
        {"next", "note", "x+y%z", "next?note=x%2By%25z"},
        {"next", "line", "a\r\nb", "next?line=a%0d%0ab"},
        // Double-byte text (code page 932 and UTF-8): every byte is escaped, none is lost.
        {"next", "name", "\x93\xfa\x96\x7b", "next?name=%93%fa%96%7B"},
        {"next", "name", "\xe6\x97\xa5", "next?name=%e6%97%a5"},
        {"next", "a b&c", "1", "next?a%20b%26c=1"},
    };
    for (const Case& c : cases) {
        std::string address = c.address;
        // The limit passed here is large enough for every case, so each append must report
        // success.
        EXPECT_TRUE(AppendParameter(&address, c.name, c.value, 0xF300)) << c.address;
        EXPECT_EQ(address, c.result) << c.address << " + " << c.name;
    }
}

// Only an exact name is removed: "_sin" survives when "_si" goes, and a bare "_si" without "="
// still counts. Empty pieces from "&&" are dropped, and the "?" goes once nothing is left.
TEST(RequestParams, RemoveLeavesOtherParameters) {
    struct Case {
        std::string address;
        std::string name;
        std::string result;
    };
    const Case cases[] = {
        {"p?_si=1&a=2&_ri=3", "_si", "p?a=2&_ri=3"},
        {"p?_si=1", "_si", "p"},
        {"p?a=1&&b=2", "c", "p?a=1&b=2"},
        {"p", "a", "p"},
        {"p?_sin=1&_si", "_si", "p?_sin=1"},
    };
    for (const Case& c : cases) {
        std::string address = c.address;
        RemoveParameter(&address, c.name);
        EXPECT_EQ(address, c.result) << c.address;
    }
}

// On failure the address is left exactly as it was. The passing call shows how tight the limit is:
// "next?a=1&b=xy" is 13 characters and fits a limit of 14.
TEST(RequestParams, AParameterThatDoesNotFitIsNotAdded) {
    std::string address = "next?a=1";
    EXPECT_FALSE(AppendParameter(&address, "b", std::string(20, 'x'), 20));
    EXPECT_EQ(address, "next?a=1");
    EXPECT_TRUE(AppendParameter(&address, "b", "xy", 14));
    EXPECT_EQ(address, "next?a=1&b=xy");
}
