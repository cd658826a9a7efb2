/*
 * Plays the PC device's sounds through ALSA and libsndfile. AlsaSink probes the default output
 * once; without one, Tone, File and Wait return at once. Tones are built as mono 16-bit sine
 * samples. Files go through LoopedSoundFile, which wraps to the start so that a short file can
 * fill any duration. PlayHint and PlayEventHint turn the device's hint parameters into sink calls,
 * so a recording sink can take the real one's place.
 */
#include "perix/pc/pcsound.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace perix {
namespace {

constexpr int kToneRate = 44100;
constexpr double kToneAmplitude = 0.3 * 32767;
constexpr unsigned kLatencyUs = 100000;

// Only the text side is lowered, so `ending` must already be lower case; a text shorter than the
// ending never matches.
bool EndsWithNoCase(const std::string& text, const char* ending) {
    const std::size_t n = std::strlen(ending);
    if (text.size() < n) return false;
    return std::equal(text.end() - static_cast<std::ptrdiff_t>(n), text.end(), ending,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// ALSA reports a missing card on standard error; a PC without one is normal here.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class AlsaSink : public SoundSink {
  public:
    void Tone(int hz, int ms) override {
        snd_pcm_t* pcm = Open(1, kToneRate);
        if (!pcm) return;
        // Frames are rate × ms / 1000: 200 ms at 44100 Hz gives 8820 mono samples, each 0.3 ×
        // 32767 × sin(2π·hz·i/44100).
        const std::size_t frames = static_cast<std::size_t>(kToneRate) * static_cast<std::size_t>(ms) / 1000;
        std::vector<std::int16_t> samples(frames);
        for (std::size_t i = 0; i < frames; ++i)
            samples[i] = static_cast<std::int16_t>(kToneAmplitude * std::sin(2 * M_PI * hz * i / kToneRate));
        Write(pcm, samples.data(), frames, 1);
        // Drain blocks until the queued samples have played, so Tone returns only when the sound
        // has ended and PlayHint's pauses follow it.
        snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
    }

    void File(const std::string& path, int ms) override {
        if (!Available()) return;
        LoopedSoundFile file;
        if (!file.Open(path)) return;
        snd_pcm_t* pcm = Open(static_cast<unsigned>(file.Channels()), static_cast<unsigned>(file.Rate()));
        if (!pcm) return;
        // `left` counts frames at the file's own rate: 1500 ms of a 22050 Hz file is 33075 frames,
        // read in chunks of at most 4096.
        std::size_t left = static_cast<std::size_t>(file.Rate()) * static_cast<std::size_t>(ms) / 1000;
        std::vector<std::int16_t> buffer(4096 * static_cast<std::size_t>(file.Channels()));
        while (left > 0) {
            const std::size_t got = file.Read(buffer.data(), std::min<std::size_t>(4096, left));
            // An empty read or a write that cannot recover ends playback early; the device is
            // still drained and closed.
            if (got == 0 || !Write(pcm, buffer.data(), got, file.Channels())) break;
            left -= got;
        }
        snd_pcm_drain(pcm);
        snd_pcm_close(pcm);
    }

    void Wait(int ms) override {
        if (Available()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

  private:
    // Asked once: a PC without a sound device stays silent for the run.
    bool Available() {
        // call_once keeps the probe to a single run even across threads. The error handler goes in
        // before the first open, so a missing card prints nothing.
        std::call_once(probed_, [this] {
            snd_lib_error_set_handler(QuietAlsa);
            snd_pcm_t* pcm = nullptr;
            available_ = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) == 0;
            if (pcm) snd_pcm_close(pcm);
        });
        return available_;
    }

    snd_pcm_t* Open(unsigned channels, unsigned rate) {
        if (!Available()) return nullptr;
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) != 0) return nullptr;
        // The 1 turns on ALSA's software resampling, so a file's rate need not match the hardware;
        // the latency is 100 ms.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                               kLatencyUs) != 0) {
            snd_pcm_close(pcm);
            return nullptr;
        }
        return pcm;
    }

    static bool Write(snd_pcm_t* pcm, const std::int16_t* samples, std::size_t frames, int channels) {
        while (frames > 0) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples, frames);
            if (written < 0) {
                // An underrun or suspend is recovered silently and the same frames are written
                // again; only an error that cannot be recovered ends the write.
                if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) return false;
                continue;
            }
            // writei counts frames while the pointer walks interleaved samples, hence the multiply
            // by channels.
            samples += static_cast<std::size_t>(written) * static_cast<std::size_t>(channels);
            frames -= static_cast<std::size_t>(written);
        }
        return true;
    }

    std::once_flag probed_;
    bool available_ = false;
};

}  // namespace

LoopedSoundFile::~LoopedSoundFile() {
    if (file_) sf_close(file_);
}

bool LoopedSoundFile::Open(const std::string& path) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) return false;
    channels_ = info.channels;
    rate_ = info.samplerate;
    // A file with no frames is refused. `file_` stays set on false, so the destructor still closes
    // it.
    return channels_ > 0 && rate_ > 0 && info.frames > 0;
}

std::size_t LoopedSoundFile::Read(std::int16_t* samples, std::size_t frames) {
    if (!file_ || channels_ <= 0) return 0;
    std::size_t filled = 0;
    bool restarted = false;  // a file that gives nothing right after a restart has nothing to give
    while (filled < frames) {
        const sf_count_t got = sf_readf_short(file_, samples + filled * static_cast<std::size_t>(channels_),
                                              static_cast<sf_count_t>(frames - filled));
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            restarted = false;
            continue;
        }
        // At the end the file is rewound once. Example: a 3000-frame file at frame 2000, asked for
        // 4096, gives 1000, rewinds, gives 3000, rewinds and gives the last 96. Two empty reads in
        // a row, or a failed seek, end the fill short.
        if (restarted || sf_seek(file_, 0, SEEK_SET) < 0) break;
        restarted = true;
    }
    return filled;
}

std::unique_ptr<SoundSink> MakeSystemSoundSink() {
    return std::make_unique<AlsaSink>();
}

void PlayHint(SoundSink& sink, std::uint8_t flags, std::uint8_t onTime, std::uint8_t offTime,
              std::uint8_t count, const char* path) {
    const std::string file = path ? path : "";
    // Times arrive in 100 ms units: onTime 5 plays 500 ms. A count of 0 plays nothing.
    const int on = onTime * 100, off = offTime * 100;
    for (int i = 0; i < count; ++i) {
        if (flags & 0x01) {
            sink.Tone(2000, on);
        } else if ((flags & 0x10) && file.size() > 4) {
            if (EndsWithNoCase(file, ".wav")) {
                if (i == 0) {  // wakes the output, so that the first sound is heard whole
                    sink.File(file, 10);
                    sink.Wait(500);
                }
                sink.File(file, on);
            } else if (EndsWithNoCase(file, ".mp3")) {
                sink.File(file, on);
            }
        }
        if (i + 1 < count) sink.Wait(off);
    }
}

void PlayEventHint(SoundSink& sink, std::uint32_t hint) {
    switch (hint) {
        case 1:
        case 8:
            sink.Tone(1000, 200);
            break;
        case 6:
        case 7:
            sink.Tone(3000, 200);
            break;
        case 9:
        case 10:
            sink.Tone(5000, 200);
            break;
        default:
            break;
    }
}

}  // namespace perix
