/*
 * Turns a page address into the path of its cache file and into the short name used in log lines.
 * Both cut off any query after "?", and only an address that starts with kScheme is treated as a
 * cached page. The path is built from the UTF-8 form of the name and resolved inside the cache
 * folder.
 */
#include "page/cachedaddress.h"

#include "page/texthelpers.h"
#include "page/tovikpage.h"

namespace cachedpage {

bool IsCachedAddress(const std::string& address) {
    // The length of kScheme is 7, and compare clamps the count for shorter addresses, so "file:"
    // alone is not a cached address.
    return address.compare(0, 7, kScheme) == 0;
}

platform::SafePath PathFor(const std::string& address, const std::string& cacheFolder) {
    std::string name = IsCachedAddress(address) ? address.substr(7) : address;
    name = name.substr(0, name.find('?'));
    // Page texts are in the program's code page; file names are UTF-8.
    const std::string fileName = tovik::ToWide(name, CTovikPage::kTargetBytes).toUtf8().toStdString();
    // An empty result from a non-empty name means the conversion failed. An empty name is not
    // refused and resolves to ".hap" alone.
    if (fileName.empty() && !name.empty()) {
        platform::SafePath refused;
        refused.error = "name cannot be converted";
        return refused;
    }
    return platform::ResolveInside(cacheFolder, fileName + ".hap");
}

std::string LogNameFor(const std::string& address) {
    std::string path = address.substr(0, address.find('?'));
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (IsCachedAddress(address)) name += ".hap";
    return tovik::CopyText(name, -1, CTovikPage::kLogNameBytes + 1);
}

}  // namespace cachedpage
