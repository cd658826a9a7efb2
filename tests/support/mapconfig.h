#pragma once
// Settings held in a map, for tests that need a configuration without a settings file.

#include <map>
#include <string>

#include "page/configsource.h"

class MapConfig : public ConfigSource {
  public:
    std::string Value(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? "#invalid" : it->second;
    }
    void SetValue(const std::string& key, const std::string& value) override { values[key] = value; }
    std::map<std::string, std::string> values;
};
