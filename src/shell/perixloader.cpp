/*
 * Finds and binds the device library and checks the record it returns before the device object is
 * used. LoadPerix looks through the folders from PerixSearchFolders or one given folder, opening
 * the first libPerix.so present. It retries on a pause when the file is absent or fails to open,
 * then takes GetPerixObj, calls it once and lets AcceptPerixInfo judge the filled record. The
 * folders and path it saw go into a PerixLoadReport, which PerixFailureText turns into the
 * start-up box's text. PerixText reads the record's fixed UTF-16 fields for display.
 */
#include "shell/perixloader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/folders.h"

namespace shell {

bool AcceptPerixInfo(const PerixInfo& info) {
    // The size is checked first, so the version field is only compared in a record of the expected
    // layout.
    if (info.cbSize != kPerixInfoSize) return false;
    constexpr std::size_t kUnits = sizeof(info.interfaceVersion) / sizeof(char16_t);
    const std::size_t wanted = sizeof(kPerixInterfaceVersion) / sizeof(char16_t);  // with terminator
    static_assert(sizeof(kPerixInterfaceVersion) / sizeof(char16_t) <= kUnits);
    // The terminator is compared too, so a longer string that merely begins with the expected
    // version is rejected. The static_assert keeps the compare inside the field.
    return std::memcmp(info.interfaceVersion, kPerixInterfaceVersion, wanted * sizeof(char16_t)) == 0;
}

std::string PerixText(const char16_t* field, std::size_t units) {
    std::size_t length = 0;
    while (length < units && field[length] != 0) ++length;
    return QString::fromUtf16(field, static_cast<int>(length)).toStdString();
}

std::vector<std::string> PerixSearchFolders() {
    std::vector<std::string> folders{platform::ProgramFolder()};
    const std::string beside = platform::ExecutableFolder();
    // The executable's folder is added only when it differs, so the same folder is never searched
    // twice.
    if (beside != folders.front()) folders.push_back(beside);
    return folders;
}

std::string PerixFailureText(const std::string& message, const PerixLoadReport& report,
                             const std::string& reason) {
    std::string text = message;
    for (std::size_t at = text.find("Perix.dll"); at != std::string::npos;
         at = text.find("Perix.dll", at + std::strlen(kPerixFileName)))
        text.replace(at, std::strlen("Perix.dll"), kPerixFileName);
    if (!report.searched.empty()) {
        text += std::string("\n\nFolders searched for ") + kPerixFileName + ":";
        for (const std::string& folder : report.searched) text += "\n  " + folder;
    }
    if (!reason.empty()) text += "\n\n" + reason;
    return text;
}

std::uint32_t LoadPerix(const PerixLoadOptions& options, PerixBinding* binding, std::string* error,
                        PerixLoadReport* report) {
    *binding = PerixBinding{};
    std::vector<std::string> folders =
        options.folder.empty() ? PerixSearchFolders() : std::vector<std::string>{options.folder};
    // A trailing slash lets the file name be appended directly.
    for (std::string& folder : folders)
        if (!folder.empty() && folder.back() != '/') folder += '/';
    PerixLoadReport unused;
    // Without a caller's report the bookkeeping goes to a local one, so the code below need not
    // test for null.
    PerixLoadReport& seen = report ? *report : unused;
    seen = PerixLoadReport{folders, {}};
    // Each call overwrites the last, so the caller sees the reason of the final failed step.
    auto say = [error](std::string text) {
        if (error) *error = std::move(text);
    };

    // The first folder that holds the file; a library that is there but unusable is not passed
    // over for another one.
    auto pick = [&folders]() -> std::string {
        for (const std::string& folder : folders)
            if (access((folder + kPerixFileName).c_str(), F_OK) == 0) return folder + kPerixFileName;
        return {};
    };
    std::string path;
    void* module = nullptr;
    // The folders are searched again on each attempt, so a file that appears during the pauses is
    // still found. With 4 attempts there are at most 3 pauses, since none follows the last
    // failure. With zero attempts the loop never runs and the check below fails.
    for (int attempt = 1; attempt <= options.attempts; ++attempt) {
        path = pick();
        if (!path.empty()) {
            seen.path = path;
            // RTLD_NOW resolves every symbol at load, so a library with unresolved references
            // fails here rather than at a later call.
            module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module) break;
            const char* reason = dlerror();
            say(reason ? reason : "cannot load " + path);
        } else {
            say(std::string(kPerixFileName) + " is in none of these folders");
        }
        if (attempt == options.attempts) return kPerixLoadFailed;
        if (options.sleep) {
            options.sleep(options.retryPauseMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(options.retryPauseMs));
        }
    }
    if (!module) return kPerixLoadFailed;

    // Clears any pending loader error before the symbol lookup.
    dlerror();
    auto entry = reinterpret_cast<GetPerixObjFn>(dlsym(module, "GetPerixObj"));
    if (!entry) {
        say(path + " has no GetPerixObj");
        dlclose(module);
        return kPerixLoadFailed;
    }

    PerixInfo info = {};
    CPerix* device = entry(&info);
    if (!device || !AcceptPerixInfo(info)) {
        // An object of another interface version may have another layout: never call into it.
        say(device ? path + " is not interface version 0.5.15 with a 388-byte record"
                   : path + " returned no device object");
        // The device object is not destroyed: only its record is trusted to tell its layout.
        dlclose(module);
        return kPerixRejected;
    }
    binding->module = module;
    binding->device = device;
    binding->info = info;
    return 0;
}

}  // namespace shell
