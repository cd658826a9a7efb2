#include "controls/controlhint.h"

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
    // A page names its sound inside the cache folder only; a name that leads out plays no file.
    const platform::SafePath path = platform::ResolveInside(shared->CacheFolder(), soundFile);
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
        bool named = false;
        if (!hint->name.empty())
            for (CControl* control : page->inputs) {
                auto* input = dynamic_cast<CControlInput*>(control);
                if (input && (input->completionHint == hint->name || input->secondHint == hint->name)) {
                    named = true;
                    break;
                }
            }
        if (!named) hint->Attach(page);
    }
}
