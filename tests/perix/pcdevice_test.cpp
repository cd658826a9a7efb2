// The PC device's hints, input method and developer's scan, against recording seams: what would
// be sounded (durations as numbers), which window's input method opens or closes, and what the
// reader callback reports.

#include <sndfile.h>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "perix/pc/cperix_pc.h"

namespace {

// Joins the recorded calls with "|" so a whole sequence compares as one string. An empty log gives
// "", which is what the cases expecting silence compare against.
std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "|") + part;
    return joined;
}

// Sound sink that records each requested tone, file play and pause as text instead of sounding it,
// so the tests can compare frequencies and durations as numbers.
class RecordingSink : public perix::SoundSink {
  public:
    explicit RecordingSink(std::vector<std::string>* log) : log_(log) {}
    void Tone(int hz, int ms) override {
        log_->push_back("tone " + std::to_string(hz) + " " + std::to_string(ms));
    }
    void File(const std::string& path, int ms) override {
        log_->push_back("file " + path + " " + std::to_string(ms));
    }
    void Wait(int ms) override { log_->push_back("wait " + std::to_string(ms)); }

  private:
    // Not owned. It points at the fixture's log_, which outlives the device that owns this sink.
    std::vector<std::string>* log_;
};

// Input-method seam that logs, by the window's object name, which window would have its input
// method opened or closed.
class RecordingInputMethod : public perix::InputMethodPort {
  public:
    explicit RecordingInputMethod(std::vector<std::string>* log) : log_(log) {}
    void Open(QWidget* window) override { log_->push_back("open " + window->objectName().toStdString()); }
    void Close(QWidget* window) override { log_->push_back("close " + window->objectName().toStdString()); }

  private:
    std::vector<std::string>* log_;
};

class PcDevice : public ::testing::Test {
  protected:
    // Both seams write into the same log, so one Take() sees sound and input-method calls in the
    // order they happened.
    void SetUp() override {
        device_.SetSoundSink(std::make_unique<RecordingSink>(&log_));
        device_.SetInputMethod(std::make_unique<RecordingInputMethod>(&log_));
    }
    // Returns everything recorded since the last call and empties the log, so each case sees only
    // its own calls.
    std::string Take() {
        const std::string joined = Join(log_);
        log_.clear();
        return joined;
    }

    std::vector<std::string> log_;
    // Declared after log_ so it is destroyed first, while the recorders it owns still point at a
    // live log.
    CPerix_PC device_;
};

TEST_F(PcDevice, HintSequences) {
    struct Case {
        const char* name;
        std::uint8_t flags, on, off, count;
        const char* path;
        std::string sounded;
    };
    // With on = 3 and off = 2 the first case expects 300 ms tones and 200 ms waits, so each unit
    // is 100 ms. Pauses fall only between repetitions, so a count of 2 gives tone, wait, tone. For
    // .wav files the first repetition is expected to start with a 10 ms play and a 500 ms wait
    // before the full-length play; the .mp3 case has no such start.
    const Case cases[] = {
        {"beep: two 300 ms tones with a 200 ms pause", 0x01, 3, 2, 2, "",
         "tone 2000 300|wait 200|tone 2000 300"},
        {"beep wins over the file", 0x11, 3, 2, 1, "/snd/ok.wav", "tone 2000 300"},
        {"capital .WAV plays, primed on the first repetition only", 0x10, 3, 2, 2, "/snd/OK.WAV",
         "file /snd/OK.WAV 10|wait 500|file /snd/OK.WAV 300|wait 200|file /snd/OK.WAV 300"},
        {".mp3 plays without priming", 0x10, 1, 4, 2, "/snd/tune.Mp3",
         "file /snd/tune.Mp3 100|wait 400|file /snd/tune.Mp3 100"},
        {"another ending plays nothing but keeps the pauses", 0x10, 3, 2, 3, "/snd/ok.ogg",
         "wait 200|wait 200"},
        {"a path of four characters is too short", 0x10, 3, 2, 1, ".wav", ""},
        {"no path", 0x10, 3, 2, 1, nullptr, ""},
        {"the file without bit 4 is not played", 0x00, 3, 2, 2, "/snd/ok.wav", "wait 200"},
        {"vibration and light bits are ignored", 0x06, 3, 2, 1, "/snd/ok.wav", ""},
        {"a count of 0 sounds nothing", 0x01, 3, 2, 0, "", ""},
        {"a file name that is only data", 0x10, 2, 0, 1, "/snd/$(rm -rf x);.wav",
         "file /snd/$(rm -rf x);.wav 10|wait 500|file /snd/$(rm -rf x);.wav 200"},
    };
    for (const Case& c : cases) {
        // Seeded with a nonzero value so the check below proves the call writes 0 into it rather
        // than leaving it alone.
        std::uint32_t result = 7;
        EXPECT_EQ(device_.Hard_HintAction(c.flags, c.on, c.off, c.count, c.path, &result), 0u) << c.name;
        EXPECT_EQ(result, 0u) << c.name;
        EXPECT_EQ(Take(), c.sounded) << c.name;
    }
}

TEST_F(PcDevice, EventHints) {
    // Each event hint number is paired with the single 200 ms tone it should sound: 1 and 8 give
    // 1000 Hz, 6 and 7 give 3000 Hz, 9 and 10 give 5000 Hz. The numbers 0, 2 and 11 are expected
    // to sound nothing.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {1, "tone 1000 200"},
        {8, "tone 1000 200"},
        {6, "tone 3000 200"},
        {7, "tone 3000 200"},
        {9, "tone 5000 200"},
        {10, "tone 5000 200"},
        {0, ""},
        {2, ""},
        {11, ""},
    };
    for (const auto& [hint, sounded] : cases) {
        EXPECT_EQ(device_.Hard_HintAction(static_cast<HintAction>(hint)), 0u);
        EXPECT_EQ(Take(), sounded) << "hint " << hint;
    }
}

TEST_F(PcDevice, InputMethodFollowsTheFocus) {
    QWidget top;
    top.setObjectName("top");
    auto* field = new QLineEdit(&top);
    field->setObjectName("field");
    auto* other = new QLineEdit(&top);
    other->setObjectName("other");
    // The window is shown and activated and "other" is given the focus, so cases whose record has
    // no window fall back to "other". The asserts confirm this before the cases run.
    top.show();
    QApplication::setActiveWindow(&top);
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
    ASSERT_EQ(QApplication::focusWidget(), other);

    // Builds a focus record. Among these cases only kind 3, focused 1 and inputAttr[2] of 2
    // together open the input method; changing any one of the three closes it.
    auto record = [](QWidget* window, std::int32_t kind, std::int32_t focused, std::uint8_t ime) {
        _FocusData f;
        f.window = window;
        f.kind = kind;
        f.focused = focused;
        f.inputAttr[2] = ime;
        return f;
    };
    struct Case {
        const char* name;
        bool null;
        _FocusData focus;
        std::string done;
    };
    const Case cases[] = {
        {"no record: the focused window closes", true, {}, "close other"},
        {"native full-width input gaining the focus opens", false, record(field, 3, 1, 2), "open field"},
        {"another input mode closes", false, record(field, 3, 1, 1), "close field"},
        {"an input losing the focus closes", false, record(field, 3, 0, 2), "close field"},
        {"not an input closes", false, record(field, 2, 1, 2), "close field"},
        {"a record without a window takes the focused one", false, record(nullptr, 3, 1, 2), "open other"},
    };
    for (const Case& c : cases) {
        // Copied because Ime_ChangeFocus takes a non-const pointer.
        _FocusData focus = c.focus;
        EXPECT_EQ(device_.Ime_ChangeFocus(c.null ? nullptr : &focus), 0u) << c.name;
        EXPECT_EQ(Take(), c.done) << c.name;
    }

    // Without any focus there is no window to close.
    top.hide();
    QApplication::setActiveWindow(nullptr);
    // The check runs only when hiding and deactivating the window really left no focused widget;
    // otherwise there would still be a window to close.
    if (QApplication::focusWidget() == nullptr) {
        EXPECT_EQ(device_.Ime_ChangeFocus(nullptr), 0u);
        EXPECT_EQ(Take(), "");
    }
}

// Qt's input method: closed is Latin input with the input method still there for dead keys.
TEST(PcInputMethod, OpenAndCloseSwitchTheWindowsInput) {
    QLineEdit field;
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
    const auto port = perix::MakeQtInputMethod();
    // Closing is expected to restrict the field to Latin input while keeping WA_InputMethodEnabled
    // set. Opening clears both Latin hints and still keeps it enabled.
    port->Close(&field);
    EXPECT_TRUE(field.inputMethodHints() & Qt::ImhLatinOnly);
    EXPECT_TRUE(field.testAttribute(Qt::WA_InputMethodEnabled));
    port->Open(&field);
    EXPECT_FALSE(field.inputMethodHints() & (Qt::ImhLatinOnly | Qt::ImhPreferLatin));
    EXPECT_TRUE(field.testAttribute(Qt::WA_InputMethodEnabled));
}

// One reader callback call, with its data copied by length, so embedded zero bytes would survive.
struct Read {
    std::uint32_t kind;
    std::string data;
    int extra;
};
// Global because OnRead is passed as a plain function pointer and cannot capture state. Each case
// clears it first.
std::vector<Read> g_reads;
void OnRead(std::uint32_t kind, const char* data, std::uint32_t length, int extra) {
    g_reads.push_back({kind, std::string(data, length), extra});
}

TEST_F(PcDevice, DevelopersScanReachesTheReaderCallback) {
    struct Case {
        const char* name;
        bool reader;
        std::uint32_t message, key;
        const char* typed;  // nullptr: the box is cancelled
        KEY_OPERATION verdict;
        bool asked;
        std::string read;
    };
    const Case cases[] = {
        {"Alt+F12 asks and reports the code", true, 0x104, 0x7B, "4912345678904", KEY_CONSUMED, true,
         "4912345678904"},
        {"a cancelled box reports nothing", true, 0x104, 0x7B, nullptr, KEY_CONSUMED, true, ""},
        {"F12 without Alt is an ordinary key", true, 0x100, 0x7B, "1", KEY_PASS, false, ""},
        {"its key up is an ordinary key", true, 0x105, 0x7B, "1", KEY_PASS, false, ""},
        {"without a reader there is nothing to scan for", false, 0x104, 0x7B, "1", KEY_PASS, false, ""},
    };
    for (const Case& c : cases) {
        g_reads.clear();
        bool asked = false;
        // The prompt replaces the real input box. It notes that it was asked, then returns the
        // typed code, or returns false for a null typed value as a cancelled box would.
        device_.SetScanPrompt([&](QWidget*, std::string* code) {
            asked = true;
            if (!c.typed) return false;
            *code = c.typed;
            return true;
        });
        // A null reader is the case where the scan shortcut is expected to pass the key through
        // without asking.
        device_.Barcode_Init(c.reader ? &OnRead : nullptr, nullptr);
        // Copies are needed because Keyboard_Monitor takes pointers to the message, key and data.
        std::uint32_t message = c.message, key = c.key;
        std::intptr_t data = 0;
        EXPECT_EQ(device_.Keyboard_Monitor(&message, &key, &data, nullptr), c.verdict) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        // An empty expected read means the callback must not fire at all. Otherwise there must be
        // exactly one report, with kind 0 and the typed code.
        if (c.read.empty()) {
            EXPECT_TRUE(g_reads.empty()) << c.name;
        } else {
            ASSERT_EQ(g_reads.size(), 1u) << c.name;
            EXPECT_EQ(g_reads[0].data, c.read);
            EXPECT_EQ(g_reads[0].kind, 0u);
        }
    }
    // After Barcode_Uninit the reader is gone.
    device_.Barcode_Init(&OnRead, nullptr);
    device_.Barcode_Uninit();
    g_reads.clear();
    // Once no reader is set, ReportScan returns false and nothing reaches OnRead.
    EXPECT_FALSE(device_.ReportScan(0, "123"));
    EXPECT_TRUE(g_reads.empty());
}

// The real sink on a machine without a sound device (CI has none) plays nothing and succeeds.
TEST(PcSound, WithoutADeviceHintsSucceedSilently) {
    // Uses the real sink, not the recorder, so this checks that a missing file and no sound device
    // still return 0 and set result to 0.
    CPerix_PC device;
    std::uint32_t result = 7;
    EXPECT_EQ(device.Hard_HintAction(0x10, 1, 1, 1, "/nonexistent/hint.wav", &result), 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(device.Hard_HintAction(static_cast<HintAction>(8)), 0u);
}

// Looped playback reads the file round and round; files without sound are refused, not spun on.
TEST(PcSound, SoundFilesAreReadInALoop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a mono 8000 Hz 16-bit WAV whose sample i holds i. After looping, sample i of the read
    // must therefore equal i % frames.
    auto write = [&](const char* name, int frames) {
        const std::string path = dir.filePath(name).toStdString();
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i);
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
        return path;
    };

    perix::LoopedSoundFile looped;
    ASSERT_TRUE(looped.Open(write("short.WAV", 100)));
    EXPECT_EQ(looped.Channels(), 1);
    EXPECT_EQ(looped.Rate(), 8000);
    std::vector<std::int16_t> samples(250);
    // Reading 250 frames from a 100-frame file wraps twice, giving positions 0–99, 0–99 and 0–49,
    // which the loop checks as i % 100.
    ASSERT_EQ(looped.Read(samples.data(), 250), 250u);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], static_cast<std::int16_t>(i % 100)) << i;

    perix::LoopedSoundFile empty;
    // A file with zero frames must fail to open. A later Read then returns 0 instead of spinning
    // on an empty loop.
    EXPECT_FALSE(empty.Open(write("empty.wav", 0)));
    EXPECT_EQ(empty.Read(samples.data(), 10), 0u);
    perix::LoopedSoundFile missing;
    EXPECT_FALSE(missing.Open(dir.filePath("missing.wav").toStdString()));
    perix::LoopedSoundFile text;
    {
        QFile file(dir.filePath("text.wav"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a sound");
    }
    EXPECT_FALSE(text.Open(dir.filePath("text.wav").toStdString()));
}

}  // namespace
