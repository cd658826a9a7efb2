/*
 * Keeps the single SharedData instance behind a mutex, fills it from the start-up Setup, and
 * produces the identity, address and code-page values that every request carries. Create settles
 * the terminal identifier (configuration first, then the device) and the cache folder. It then
 * publishes the instance before choosing the terminal address and code page; Destroy drops it.
 * Text fields are read and written under the member mutex. Counters and one-shot flags are atomics
 * that BuildSystemQuery reads and clears as it assembles the query.
 */
#include "page/shareddata.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "page/texthelpers.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/resolver.h"

namespace {

std::mutex g_instanceMutex;
std::unique_ptr<SharedData> g_instance;

// Addresses that never identify a terminal on the network.
bool usableAddress(const std::string& address) {
    return !address.empty() && address.rfind("0.", 0) != 0 && address.rfind("127.", 0) != 0 &&
           address.rfind("169.254.", 0) != 0;
}

// Returns the first address that passes usableAddress, in the source's order; empty when none
// does.
std::string firstUsable(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses)
        if (usableAddress(address)) return address;
    return std::string();
}

std::vector<std::string> hostNameAddresses() {
    char host[256] = {};
    // One byte is kept back so the name stays NUL-terminated even when gethostname fills the
    // buffer.
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return platform::ResolveIPv4(host);
}

std::vector<std::string> adapterAddresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // Only IPv4 entries that have an address are taken; loopback adapters are skipped here as
        // well as by usableAddress.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || (ifa->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* sin = reinterpret_cast<sockaddr_in*>(ifa->ifa_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    freeifaddrs(list);
    return out;
}

// The identifier is stored with "#" as "%23"; on the wire it is encoded like every other value,
// which gives the same "%23" and keeps "&" or "=" from adding parameters.
std::string encodeIdentity(const std::string& stored) {
    std::string raw;
    for (size_t i = 0; i < stored.size(); ++i) {
        // Undoes the stored "%23" first so the identifier is encoded only once. Stored "A%23B"
        // becomes "A#B" and then "A%23B" again, while any other "%" is encoded as "%25".
        if (stored.compare(i, 3, "%23") == 0) {
            raw.push_back('#');
            i += 2;
        } else {
            raw.push_back(stored[i]);
        }
    }
    return tovik::UrlEncode(raw, SharedData::kQueryBytes, false);
}

long numberOf(const std::string& text) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // No digits gives 0; trailing text is ignored, so "12ab" gives 12.
    return end == text.c_str() ? 0 : value;
}

}  // namespace

AddressSources SystemAddressSources() {
    AddressSources sources;
    sources.hostAddresses = hostNameAddresses;
    sources.adapterAddresses = adapterAddresses;
    sources.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return sources;
}

std::uint32_t SharedData::Create(const Setup& setup) {
    std::unique_ptr<SharedData> data(new SharedData);
    data->instance_ = setup.instance;
    data->mainWindow_ = setup.mainWindow;
    data->perix_ = setup.perix;
    data->device_ = setup.device;
    data->serverLink_ = setup.serverLink;
    data->config_ = setup.config;
    data->addresses_ = setup.addresses;
    if (setup.deviceInfo) std::memcpy(data->deviceInfo_, setup.deviceInfo, kDeviceInfoSize);

    // A configured "_si" wins; otherwise the device's unique id is asked. Either one is cut to
    // kIdentityBytes bytes (capacity kIdentityBytes + 1).
    std::string id = data->ConfigValue("_si");
    if (!IsSetValue(id)) id.clear();
    id = tovik::CopyText(id, -1, kIdentityBytes + 1);
    if (id.empty() && data->device_) {
        if (!data->device_->UniqueId(id)) id.clear();
        id = tovik::CopyText(id, -1, kIdentityBytes + 1);
    }
    // Returning here destroys `data` through the unique_ptr, so no instance is published and
    // Instance() stays null.
    if (id.empty()) return kNoTerminalId;
    std::string stored;
    // Each "#" is stored as "%23", and the stored form is written back to "_si" so the next start
    // reads the same value.
    for (char c : id) stored += c == '#' ? std::string("%23") : std::string(1, c);
    data->terminalId_ = stored;
    data->SetConfigValue("_si", stored);

    data->cacheFolder_ = setup.cacheFolder.empty() ? platform::DataRoot() + "Cache/" : setup.cacheFolder;
    // The folder always ends in "/" so file names can be appended directly.
    if (data->cacheFolder_.back() != '/') data->cacheFolder_ += '/';
    platform::MakeFolders(data->cacheFolder_);

    SharedData* raw = data.get();
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        g_instance = std::move(data);
    }
    // The instance is published before the address and code page are chosen. Until these two calls
    // return, Instance() gives data with an empty address and code page.
    raw->SelectTerminalAddress(2);
    raw->SelectCodePage(0);
    return 0;
}

void SharedData::Destroy() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance.reset();
}

SharedData* SharedData::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    return g_instance.get();
}

std::string SharedData::ConfigValue(const std::string& key) const {
    return config_ ? config_->Value(key) : std::string();
}

void SharedData::SetConfigValue(const std::string& key, const std::string& value) {
    if (config_) config_->SetValue(key, value);
}

std::string SharedData::TerminalId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminalId_;
}

std::string SharedData::TerminalAddress() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminalAddress_;
}

std::string SharedData::CodePageText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return codePage_;
}

std::string SharedData::Serial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serial_;
}

void SharedData::SetSerial(const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex_);
    serial_ = serial;
}

void SharedData::AdvanceRequestIndex() {
    std::uint32_t current = requestIndex_.load();
    // Compare-and-swap loop: on failure `current` is reloaded and the step is retried. Past
    // kLastRequestIndex the counter wraps to 1, and the starting 0 advances to 1.
    while (!requestIndex_.compare_exchange_weak(current, current >= kLastRequestIndex ? 1 : current + 1)) {
    }
}

void SharedData::StepBackRequestIndex() {
    std::uint32_t current = requestIndex_.load();
    // Never goes below 1; at 1 (or 0) nothing changes.
    while (current > 1 && !requestIndex_.compare_exchange_weak(current, current - 1)) {
    }
}

void SharedData::ResetRequestIndex() {
    requestIndex_.store(1);
}

std::string SharedData::BuildSystemQuery() {
    const std::uint32_t index = requestIndex_.load();
    std::string si, ui, cp, serial;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        si = encodeIdentity(terminalId_);
        ui = tovik::UrlEncode(terminalAddress_, kQueryBytes, false);
        cp = codePage_;
        serial = serial_;
    }
    const long group = numberOf(ConfigValue("_gi"));
    // A "_gi" that is missing, is not a number, or is not above 0 is sent as an empty value.
    const std::string gi = group > 0 ? std::to_string(group) : std::string();
    const std::string ri = std::to_string(index);

    std::string query;
    // Both one-shot flags are cleared on read, so a code-page change or a clear request shows up
    // in exactly one query.
    const bool cpChanged = codePageChanged_.exchange(false);
    const bool clear = clearRequested_.exchange(false);
    // Index 1 sends the full set: program and library version, code page and "_cl=r". Other
    // indexes send "_cp" only right after a change.
    if (index == 1) {
        std::string version = std::string(kProgramVersion) + "_" + (device_ ? device_->LibraryVersion() : "");
        query = "_si=" + si + "&_cv=" + tovik::UrlEncode(version, kQueryBytes, false) + "&_cp=" + cp +
                "&_ui=" + ui + "&_gi=" + gi + "&_ri=" + ri + "&_cl=r";
    } else if (cpChanged) {
        query = "_si=" + si + "&_cp=" + cp + "&_ui=" + ui + "&_gi=" + gi + "&_ri=" + ri;
    } else {
        query = "_si=" + si + "&_ui=" + ui + "&_gi=" + gi + "&_ri=" + ri;
    }
    if (!serial.empty()) query += "&_sn=" + tovik::UrlEncode(serial, kQueryBytes, false);
    // At index 1 "_cl=r" is already in the query, so a pending clear adds nothing more.
    if (clear && index != 1) query += "&_cl=r";

    std::string append = ConfigValue("URLAppend");
    if (IsSetValue(append)) {
        // A configured URLAppend is added as it stands, with a "&" put in front unless it starts
        // with one.
        if (append.front() != '&') query += '&';
        query += append;
    }
    // One "_sn" only: the device's serial goes in when none was set for the session.
    std::string deviceSerial;
    if (serial.empty() && ConfigValue("Display_SerialNo") != "1" && device_ &&
        device_->SerialNumber(deviceSerial) && !deviceSerial.empty())
        query += "&_sn=" + tovik::UrlEncode(deviceSerial, kQueryBytes, false);
    int battery = 0;
    // A configuration value of "1" in Display_Battery leaves the battery level out; so does a
    // device that cannot report it.
    if (ConfigValue("Display_Battery") != "1" && device_ && device_->BatteryPercent(battery))
        query += "&_bs=" + std::to_string(battery);

    // The whole query is cut to at most kQueryBytes - 1 bytes.
    return tovik::CopyText(query, -1, kQueryBytes);
}

bool SharedData::UseCodePage(int codePage) {
    // Unsupported numbers return false before anything is stored. A supported one becomes the
    // program code page for all later text conversions, and a change sets the flag that makes the
    // next query carry "_cp".
    if (!platform::IsSupportedCodePage(codePage)) return false;
    const std::string text = std::to_string(codePage);
    bool changed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = !codePage_.empty() && codePage_ != text;  // the first choice is no change
        codePage_ = text;
    }
    tovik::SetProgramCodePage(codePage);
    if (changed) codePageChanged_.store(true);
    return true;
}

void SharedData::SelectCodePage(int mode, int dialogChoice) {
    // Precedence, lowest first: the language default, then a supported configured "_cp", then in
    // mode 2 a nonzero supported dialog choice, which is also saved. The language class indexes
    // the table, so class 2 gives 932, and any class outside 0–3 takes the last entry.
    static constexpr int kByLanguage[] = {936, 950, 932, platform::CP_UTF8};
    const int languageClass = tovik::LanguageClass();
    int codePage = kByLanguage[languageClass >= 0 && languageClass <= 3 ? languageClass : 3];
    const std::string configured = ConfigValue("_cp");
    if (IsSetValue(configured) && platform::IsSupportedCodePage(static_cast<int>(numberOf(configured))))
        codePage = static_cast<int>(numberOf(configured));
    if (mode == 2 && dialogChoice != 0 && platform::IsSupportedCodePage(dialogChoice)) {
        codePage = dialogChoice;
        SetConfigValue("_cp", std::to_string(dialogChoice));
    }
    UseCodePage(codePage);
}

void SharedData::ApplyCodePageFromAddress(const std::string& address) {
    const size_t query = address.find('?');
    if (query == std::string::npos) return;
    size_t pos = query + 1;
    while (pos < address.size()) {
        size_t end = address.find('&', pos);
        if (end == std::string::npos) end = address.size();
        // Only the first "_cp=" parameter counts: it ends the search even when its number is
        // unsupported, and only a supported one is saved to the configuration.
        if (address.compare(pos, 4, "_cp=") == 0) {
            const int codePage = static_cast<int>(numberOf(address.substr(pos + 4, end - pos - 4)));
            if (UseCodePage(codePage)) SetConfigValue("_cp", std::to_string(codePage));
            return;
        }
        pos = end + 1;
    }
}

std::string SharedData::NetworkAddress() {
    std::string address;
    if (device_ && device_->NetworkAdapterAddress(address) && usableAddress(address)) return address;
    if (addresses_.hostAddresses) {
        address = firstUsable(addresses_.hostAddresses());
        if (!address.empty()) return address;
    }
    // Adapters are tried up to four times, with a one-second wait before each retry, so a network
    // still coming up gets about three seconds.
    for (int attempt = 0; attempt < 4 && addresses_.adapterAddresses; ++attempt) {
        if (attempt > 0 && addresses_.sleep) addresses_.sleep(1000);
        address = firstUsable(addresses_.adapterAddresses());
        if (!address.empty()) return address;
    }
    return std::string();
}

void SharedData::SelectTerminalAddress(int mode) {
    std::string address;
    const std::string configured = ConfigValue("_ui");
    if (mode == 2 && IsSetValue(configured)) {
        address = configured;
    } else if (mode == 1) {
        address = TerminalId();
    } else {
        // Mode 0, and mode 2 without a configured "_ui", clear the saved value and look the
        // address up again, falling back to the terminal identifier.
        SetConfigValue("_ui", "");
        address = NetworkAddress();
        if (address.empty()) address = TerminalId();
    }
    address = tovik::CopyText(address, -1, kIdentityBytes + 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminalAddress_ = address;
    }
    // The chosen address is saved as "_ui", so a later mode 2 reuses it without a lookup.
    SetConfigValue("_ui", address);
}

void SharedData::ShowHint(int hint) {
    std::function<void(int)> hintOverride;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The override is copied under the lock and called after the lock is released, so an
        // override that calls SetHintOverride does not block on the non-recursive mutex.
        hintOverride = hintOverride_;
    }
    if (hintOverride)
        hintOverride(hint);
    else if (device_)
        device_->HintAction(hint);
}

void SharedData::SetHintOverride(std::function<void(int)> hintOverride) {
    std::lock_guard<std::mutex> lock(mutex_);
    hintOverride_ = std::move(hintOverride);
}

std::string ModuleFolder() {
    return platform::ProgramFolder();
}
