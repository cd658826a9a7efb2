/*
 * Gives the device library two system services, the list of network adapters and a pause, each
 * behind a replaceable std::function kept in a function-local static. ListAdapters and SleepMs
 * call the installed function when one is set and otherwise ask the system. SetAdapterLister and
 * SetSleeper install a function, or remove it with an empty one.
 */
#include "perix/system.h"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace perix {
namespace {

AdapterLister& ListerSlot() {
    static AdapterLister lister;
    return lister;
}
Sleeper& SleeperSlot() {
    static Sleeper sleeper;
    return sleeper;
}

// Reads the link-level (AF_PACKET) entries of getifaddrs, one hardware address each. When
// getifaddrs fails, nothing is added and false is returned.
bool SystemAdapters(std::vector<NetworkAdapterInfo>* adapters) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        if (link->sll_hatype == ARPHRD_LOOPBACK) continue;
        NetworkAdapterInfo info;
        info.ethernet = link->sll_hatype == ARPHRD_ETHER;
        // sll_halen is clamped to the size of sll_addr before the bytes are copied.
        const unsigned length =
            link->sll_halen < sizeof(link->sll_addr) ? link->sll_halen : sizeof(link->sll_addr);
        info.address.assign(link->sll_addr, link->sll_addr + length);
        adapters->push_back(std::move(info));
    }
    freeifaddrs(list);
    return true;
}

}  // namespace

void SetAdapterLister(AdapterLister lister) {
    ListerSlot() = std::move(lister);
}
void SetSleeper(Sleeper sleeper) {
    SleeperSlot() = std::move(sleeper);
}

bool ListAdapters(std::vector<NetworkAdapterInfo>* adapters) {
    adapters->clear();
    if (ListerSlot()) return ListerSlot()(adapters);
    return SystemAdapters(adapters);
}

void SleepMs(int milliseconds) {
    if (SleeperSlot()) {
        SleeperSlot()(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace perix
