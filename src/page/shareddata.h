#pragma once
// What every part of the program needs about the terminal and the session: the main window, the
// device library, the server link, the identity values sent with every request, the request
// counter, the cache folder and the text code page. One per process, from start-up to shutdown.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "page/configsource.h"

class ServerCommunication;  // the page-server link
class CPerix;               // the device object

// What the shared data asks of the device library.
class DeviceQueries {
  public:
    virtual ~DeviceQueries() = default;
    virtual bool UniqueId(std::string& id) = 0;
    virtual bool NetworkAdapterAddress(std::string& address) = 0;
    virtual bool SerialNumber(std::string& serial) = 0;
    virtual bool BatteryPercent(int& percent) = 0;
    virtual std::string LibraryVersion() = 0;
    virtual void HintAction(int hint) = 0;
};

// Where this computer's IPv4 addresses come from; tests replace them.
struct AddressSources {
    std::function<std::vector<std::string>()> hostAddresses;     // addresses of the host name
    std::function<std::vector<std::string>()> adapterAddresses;  // network adapters, loopback skipped
    std::function<void(unsigned ms)> sleep;
};
AddressSources SystemAddressSources();

class SharedData {
  public:
    static constexpr std::uint32_t kNoTerminalId = 0x40401;
    static constexpr std::size_t kDeviceInfoSize = 388;
    static constexpr std::size_t kIdentityBytes = 64;  // terminal identifier and address fields
    static constexpr std::size_t kQueryBytes = 4352;
    static constexpr std::uint32_t kLastRequestIndex = 0xFFFE;
    static constexpr const char* kProgramVersion = "0.5.76";

    struct Setup {
        void* instance = nullptr;  // the device library's module
        QObject* mainWindow = nullptr;
        CPerix* perix = nullptr;  // fonts, keys and everything else the device library offers
        DeviceQueries* device = nullptr;
        ServerCommunication* serverLink = nullptr;
        const void* deviceInfo = nullptr;  // kDeviceInfoSize bytes, copied
        ConfigSource* config = nullptr;
        AddressSources addresses = SystemAddressSources();
        std::string cacheFolder;  // empty: "Cache/" in the data root
    };

    // 0, or kNoTerminalId when no terminal identifier can be had (nothing is kept then).
    static std::uint32_t Create(const Setup& setup);
    static void Destroy();
    // Null before Create and after Destroy: the program is "started" while it exists.
    static SharedData* Instance();

    void* ModuleInstance() const { return instance_; }
    QObject* MainWindow() const { return mainWindow_; }
    CPerix* Perix() const { return perix_; }
    DeviceQueries* Device() const { return device_; }
    ConfigSource* Config() const { return config_; }
    ServerCommunication* ServerLink() const { return serverLink_; }
    const std::uint8_t* DeviceInfo() const { return deviceInfo_; }

    std::string TerminalId() const;  // "#" stored as "%23"
    std::string TerminalAddress() const;
    std::string CodePageText() const;
    std::string Serial() const;
    void SetSerial(const std::string& serial);
    std::string CacheFolder() const { return cacheFolder_; }  // ends in "/"

    std::uint32_t RequestIndex() const { return requestIndex_.load(); }
    void AdvanceRequestIndex();
    void StepBackRequestIndex();
    void ResetRequestIndex();

    // The system variables query that goes with the next request.
    std::string BuildSystemQuery();
    // The communication-error policy asks for "&_cl=r" on the next request.
    void RequestClearOnce() { clearRequested_.store(true); }

    // The idle flag: set by the server link after every reply it completed; user activity clears
    // it, so whoever counts idle time (the automatic power-off) sees whether anything happened.
    void SetIdleFlag(bool idle) { idle_.store(idle); }
    bool IdleFlag() const { return idle_.load(); }

    // The browser's busy state: 2 while a camera action of a function button or a file or batch
    // transfer runs (button clicks are dropped meanwhile), else 0.
    void SetBusyState(int state) { busyState_.store(state); }
    int BusyState() const { return busyState_.load(); }

    // mode 2 lets `dialogChoice` (from the configuration dialog; 0 = default) decide and keep it.
    void SelectCodePage(int mode, int dialogChoice = 0);
    void ApplyCodePageFromAddress(const std::string& address);
    // 0: from the network; 1: the terminal identifier; 2: the configured "_ui", else as 0.
    void SelectTerminalAddress(int mode);

    // Plays hint 6 (attention) or 7 (error), through the page's override when one is installed.
    void ShowHint(int hint);
    void SetHintOverride(std::function<void(int)> hintOverride);

  private:
    SharedData() = default;
    std::string ConfigValue(const std::string& key) const;
    void SetConfigValue(const std::string& key, const std::string& value);
    bool UseCodePage(int codePage);
    std::string NetworkAddress();

    void* instance_ = nullptr;
    QObject* mainWindow_ = nullptr;
    CPerix* perix_ = nullptr;
    DeviceQueries* device_ = nullptr;
    ServerCommunication* serverLink_ = nullptr;
    ConfigSource* config_ = nullptr;
    AddressSources addresses_;
    std::uint8_t deviceInfo_[kDeviceInfoSize] = {};
    std::string cacheFolder_;

    std::atomic<std::uint32_t> requestIndex_{0};
    std::atomic<bool> clearRequested_{false};
    std::atomic<bool> codePageChanged_{false};
    std::atomic<bool> idle_{false};
    std::atomic<int> busyState_{0};

    mutable std::mutex mutex_;  // guards the texts below and the hint override
    std::string terminalId_;
    std::string terminalAddress_;
    std::string codePage_;
    std::string serial_;
    std::function<void(int)> hintOverride_;
};

// The program's folder, ending in "/".
std::string ModuleFolder();
