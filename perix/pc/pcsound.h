#pragma once
// What the PC device sounds, behind a small sink: the real one plays through ALSA (tones) and
// libsndfile (sound files); tests record what would be played, and for how long, instead.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace perix {

class SoundSink {
  public:
    virtual ~SoundSink() = default;
    // A sine tone of `hz` for `ms`.
    virtual void Tone(int hz, int ms) = 0;
    // The file played looped for `ms`, then stopped. The path is data: it is opened, never run.
    virtual void File(const std::string& path, int ms) = 0;
    // Silence for `ms`.
    virtual void Wait(int ms) = 0;
};

// A sound file read round and round, as looped playback plays it.
class LoopedSoundFile {
  public:
    LoopedSoundFile() = default;
    ~LoopedSoundFile();
    LoopedSoundFile(const LoopedSoundFile&) = delete;
    LoopedSoundFile& operator=(const LoopedSoundFile&) = delete;

    // False when the file cannot be read as sound or holds none.
    bool Open(const std::string& path);
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    // Fills up to `frames` frames of interleaved 16-bit samples, from the start again at the
    // end; the number filled (0 only on a read error).
    std::size_t Read(std::int16_t* samples, std::size_t frames);

  private:
    ::sf_private_tag* file_ = nullptr;  // libsndfile's file
    int channels_ = 0;
    int rate_ = 0;
};

// ALSA's default output. Without a sound device every call returns at once and plays nothing.
std::unique_ptr<SoundSink> MakeSystemSoundSink();

// A hint of the given flags: bit 0 a 2000 Hz beep, else bit 4 the sound file (".wav" primes the
// device on the first repetition; ".mp3" plays as it is; other endings play nothing); on and off
// times are in 100 ms; a pause between repetitions, none after the last.
void PlayHint(SoundSink& sink, std::uint8_t flags, std::uint8_t onTime, std::uint8_t offTime,
              std::uint8_t count, const char* path);

// The event tone of a hint number: 1000 Hz for 1 and 8, 3000 Hz for 6 and 7, 5000 Hz for 9
// and 10, each 200 ms; other numbers are silent.
void PlayEventHint(SoundSink& sink, std::uint32_t hint);

}  // namespace perix
