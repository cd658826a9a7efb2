/*
 * Holds the window-free helpers of the communication-error policy. They parse alternate server
 * entries and build their configuration keys, and they choose the error dialog's own texts and
 * detail lines. They also normalise the error page's address, look for cached page files so work
 * can go on offline, and recognise dialog titles that a resume closes. None of them keeps state
 * between calls, except the title check's lazily built config title.
 */
#include "shell/commpolicy.h"

#include <dirent.h>

#include <QStringList>

#include <cstdlib>

#include "page/configsource.h"
#include "page/shareddata.h"

namespace shell {

bool ParseAlternateServer(const std::string& value, ServerEndpoint* endpoint) {
    if (!IsSetValue(value)) return false;
    const std::size_t colon = value.find(':');
    ServerEndpoint parsed;
    // Without a colon, substr(0, npos) takes the whole value as the host and the port stays 6667.
    // For example, "srv:21" gives srv and 21, "srv:" and "srv:70000" give port 6667, and ":21" is
    // rejected.
    parsed.host = value.substr(0, colon);
    if (parsed.host.empty()) return false;
    if (colon != std::string::npos) {
        const std::string port = value.substr(colon + 1);
        char* end = nullptr;
        const long number = std::strtol(port.c_str(), &end, 10);
        // The whole port text must be consumed; strtol still accepts leading spaces and a sign, so
        // " 21" and "+21" count as 21.
        const bool numeric = !port.empty() && end && *end == '\0';
        parsed.port = numeric && number >= 1 && number <= 65535 ? static_cast<int>(number) : kDefaultPort;
    }
    *endpoint = parsed;
    return true;
}

std::string AlternateServerKey(int alternateIndex) {
    if (alternateIndex < 0 || alternateIndex >= kMaxAlternates) return {};
    // Index 0 gives COMM_TVS_1, 19 gives COMM_TVS_20, and 20 or a negative index gives an empty
    // key.
    return "COMM_TVS_" + std::to_string(alternateIndex + 1);
}

QString ErrorDialogText(std::uint32_t code, std::uintptr_t detail) {
    // The detail picks a specific text, and an unknown detail falls back to the code's general
    // text; codes not handled here return empty.
    if (code == kNetworkInitFailed) {
        switch (detail) {
            case 1:
                return QStringLiteral("WiFiモジュール接続エラー");
            case 2:
                return QStringLiteral("3Gモジュール接続エラー");
            default:
                return QStringLiteral("通信モジュール接続エラー");
        }
    }
    if (code == kFtpFailed) {
        switch (detail) {
            case 1:
                return QStringLiteral("FTP接続エラー");
            case 2:
                return QStringLiteral("ファイルは存在しません");
            case 3:
                return QStringLiteral("ハードディスク容量が足りません");
            case 4:
                return QStringLiteral("保存先フォルダが存在しません");
            default:
                return QStringLiteral("FTP転送エラー");
        }
    }
    if (code == kFileTooLarge) return QStringLiteral("ファイルサイズが所定の上限（16MB）を超えています");
    return {};
}

QString ErrorDialogDetails(const std::string& server, const std::string& cause) {
    QStringList lines;
    // Server "a:1" with an empty cause yields just "Server: a:1" with no trailing newline; both
    // values empty yield an empty string.
    if (!server.empty()) lines << QStringLiteral("Server: ") + QString::fromStdString(server);
    if (!cause.empty()) lines << QStringLiteral("Cause: ") + QString::fromStdString(cause);
    return lines.join(QLatin1Char('\n'));
}

std::string ErrorPageAddress(const std::string& value) {
    return value.rfind("file://", 0) == 0 ? value : "file://" + value;
}

bool CachedPagesExist(const std::string& cacheFolder) {
    DIR* dir = opendir(cacheFolder.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A name must be longer than the suffix, so a bare ".hap" does not count; the match is
        // case-sensitive.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hap") == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool IsResumeClosedTitle(const QString& title) {
    // Built once, on the first call, from the program version.
    static const QString kConfigTitle =
        QStringLiteral("Config [Ver %1]").arg(QString::fromLatin1(SharedData::kProgramVersion));
    return title == QLatin1String("Error") || title == QLatin1String("About") ||
           title == QLatin1String("Communication Parameters") || title == QLatin1String("Server") ||
           title == kConfigTitle;
}

}  // namespace shell
