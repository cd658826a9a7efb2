/*
 * Plays a page's hint signals through the hint player. SoundPath turns the sound file name into a
 * path under the data folder or the cache folder. Attach queues the signal. StartPageHints plays
 * at page start those hints that no input claims. Claimed hints are attached by their input when
 * it completes an entry.
 */
#include "controls/controlhint.h"

#include <vector>

#include "controls/controlinput.h"
#include "controls/hintplayer.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "platform/safepath.h"

CControlHint::CControlHint() : CControl(kKindHint, nullptr) {}

void CControlHint::Reset() {
    CControl::Reset();
    signalFlags = onTime = offTime = repeatCount = 0;
    soundFile.clear();
}

std::string CControlHint::SoundPath() const {
    if (soundFile.empty()) return {};
    SharedData* shared = SharedData::Instance();
    if (!shared) return {};
    // Sounds live in the data folder, the cache folder's parent; a name found only in the cache
    // folder is taken from there. A name that leads out of both plays no file.
    const std::string cache = shared->CacheFolder();
    // The search starts before the last character, so a trailing slash is skipped. For example
    // "/data/cache/" gives the root "/data/", searched before the cache folder itself. A cache
    // path with no earlier slash adds only the cache folder.
    const std::size_t slash = cache.size() > 1 ? cache.rfind('/', cache.size() - 2) : std::string::npos;
    std::vector<std::string> roots;
    if (slash != std::string::npos) roots.push_back(cache.substr(0, slash + 1));
    roots.push_back(cache);
    const platform::SafePath path = platform::ResolveInsideAny(roots, soundFile);
    return path.ok ? path.path : std::string();
}

void CControlHint::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    hintplayer::Signal signal;
    signal.flags = signalFlags;
    signal.onTime = onTime;
    signal.offTime = offTime;
    signal.repeatCount = repeatCount;
    signal.soundPath = SoundPath();
    hintplayer::Play(signal);
}

void CControlHint::StartPageHints(CTovikPage* page) {
    if (!page) return;
    for (CControl* hint : page->hints) {
        // A hint with an empty name is never claimed, so it always plays at page start.
        bool named = false;
        if (!hint->name.empty())
            for (CControl* control : page->inputs) {
                auto* input = dynamic_cast<CControlInput*>(control);
                if (input && (input->completionHint == hint->name || input->secondHint == hint->name)) {
                    named = true;
                    break;
                }
            }
        // Hints claimed by an input are left for that input's completion to attach.
        if (!named) hint->Attach(page);
    }
}
