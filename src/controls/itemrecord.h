#pragma once
// The item record of a combo box entry or a list check box option, with the fields that actions,
// scripts and write-backs address by name.

#include <array>
#include <string>

struct ItemRecord {
    static constexpr std::size_t kShortBytes = 10;  // id, key
    static constexpr std::size_t kTextBytes = 100;  // the other texts

    std::string id;
    std::string key;
    std::string lvalue;
    std::string svalue;
    std::string barcode1;
    std::string barcode2;
    std::array<int, 5> flg = {};
    std::array<std::string, 5> text;
};
