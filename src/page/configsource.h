#pragma once
// The configuration table as the page engine sees it: values by key name, as text.
// An unset value reads as "#invalid" (or "" for keys whose default is empty).

#include <string>

class ConfigSource {
  public:
    virtual ~ConfigSource() = default;
    virtual std::string Value(const std::string& key) const = 0;
    virtual void SetValue(const std::string& key, const std::string& value) = 0;
    // For the program's own readers only (the page-stream key): Value may keep back keys that
    // hold secrets, since pages and scripts reach it; this reads them too.
    virtual std::string InternalValue(const std::string& key) const { return Value(key); }
};

// True when a configuration text counts as set.
inline bool IsSetValue(const std::string& value) {
    return !value.empty() && value != "#invalid";
}
