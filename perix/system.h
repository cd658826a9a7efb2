#pragma once
// What the device library asks of the system, behind seams that tests replace.

#include <cstdint>
#include <functional>
#include <vector>

namespace perix {

struct NetworkAdapterInfo {
    bool ethernet = false;
    std::vector<std::uint8_t> address;  // hardware address
};

// Fills the adapter list (loopback left out); false when the system cannot be asked.
using AdapterLister = std::function<bool(std::vector<NetworkAdapterInfo>* adapters)>;
using Sleeper = std::function<void(int milliseconds)>;

// Replace the system's answers; an empty function restores the real one.
void SetAdapterLister(AdapterLister lister);
void SetSleeper(Sleeper sleeper);

bool ListAdapters(std::vector<NetworkAdapterInfo>* adapters);
void SleepMs(int milliseconds);

}  // namespace perix
