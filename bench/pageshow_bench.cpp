// Showing a page of many texts: read the page stream, show the page in a view, paint the view and
// release the page, for 300, 1,000, 3,000 and 10,000 texts, against painting as many plain
// rectangles. Prints the ratios at the end: 10,000 against 1,000 is about 10 when the cost grows
// with the number of controls, far more when it grows faster.
// And a data-entry form of 300, 1,000 and 3,000 mixed controls (texts, inputs, combo boxes, radio
// buttons, check boxes, buttons), read before the clock runs: the clock runs from the page being
// handed to the view, as the main window does with a page that arrives, until the view has painted.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/ratioreporter.h"
#include "controls/controlkinds.h"
#include "page/configsource.h"
#include "page/controlfactory.h"
#include "page/shareddata.h"
#include "page/tovikpage.h"
#include "perix/perix.h"
#include "platform/messages.h"
#include "reader/pagesource.h"
#include "reader/tovikparser.h"

namespace {

constexpr int kSmall = 1000;
constexpr int kLarge = 10 * kSmall;

// Cells of 8 x 16 pixels, one font and fixed button metrics, as the tests' device object has.
class BenchPerix : public CPerix {
  public:
    std::uint32_t Font_GetFont(std::uint8_t, std::uint8_t, HFONT* font, GUICtlKind) override {
        if (!font_) {
            QFont qfont(QStringLiteral("DejaVu Sans"));
            qfont.setPixelSize(11);
            perix::LogFont logFont;
            logFont.height = 13;
            font_ = HFONT(new perix::Font(qfont, logFont));
        }
        *font = font_;
        return 0;
    }
    // Buttons and choices: padding, space and the font's height and half height, as the tests' device.
    std::uint32_t Font_GetGUIParam(std::uint8_t, std::uint8_t, GUICtlKind, _guiRect*,
                                   std::uint16_t* horizontal, std::uint16_t* vertical, std::uint16_t* height,
                                   std::uint16_t* width) override {
        if (horizontal) *horizontal = 6;
        if (vertical) *vertical = 4;
        if (height) *height = 13;
        if (width) *width = 6;
        return 0;
    }
    std::uint32_t Font_GetGUIGapTop(std::uint8_t, std::uint8_t, GUICtlKind, std::uint16_t* gap) override {
        *gap = 3;
        return 0;
    }
    std::uint32_t Font_GetRowSize(std::uint8_t, SIZE* size, std::uint8_t* rowGap) override {
        *size = perix::Size{8, 16};
        if (rowGap) *rowGap = 0;
        return 0;
    }
    std::uint32_t Font_Tovik2Pixel(std::uint8_t, std::uint8_t column, std::uint8_t row, POINT* point, bool,
                                   bool) override {
        point->x = column * 8;
        point->y = row * 16;
        return 0;
    }

  private:
    HFONT font_{};
};

class BenchConfig : public ConfigSource {
  public:
    std::string Value(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? "#invalid" : it->second;
    }
    void SetValue(const std::string& key, const std::string& value) override { values[key] = value; }
    std::map<std::string, std::string> values{{"HalfRowMode", "0"}, {"GUIMode", "1"}, {"_si", "BENCH"}};
};

// A page of `count` texts, 40 to a row, each 4 cells wide.
std::string pageOfTexts(int count) {
    std::string s = "texts\r\n";
    s += std::string("\x01\x01", 2);
    s += "\r\n000000\r\nFFFFFF\r\n";
    s += std::string("\x01\x00\x00", 3);
    s += "\r\n\r\n";
    s += '\x01';
    s += "\r\n";
    for (int i = 0; i < count; ++i) {
        const int col = 1 + (i % 40) * 5;
        const int row = 1 + (i / 40) % 250;
        s += std::string{'\x01', '\x01', '\x01', static_cast<char>(col), static_cast<char>(row)};
        s += "000000\r\nFFFFFF\r\nT" + std::to_string(i) + "\r\nv\r\n";
        s += std::string{'\x04', '\x00', '\x00', '\x00', '\x00'};
        s += "t" + std::to_string(i) + "\r\n";
        s += std::string{'\x00', '\x01', '\x01', '\x01'};
        s += "\r\n";
        s += std::string{'\x01', '\x01', '\x01'};
    }
    return s;
}

// A data-entry form of `count` controls in blocks of 20, each a record of five rows:
//   label input label input / label combo label input / label radio radio check check /
//   label input label combo / input button button
// that is 7 texts, 5 inputs, 2 combo boxes, 2 radio buttons, 2 check boxes and 2 buttons. Blocks
// are 50 columns wide, four side by side, so that 3,000 controls stay within the 255 rows a page
// can address.
QByteArray formSource(int count) {
    QByteArray xml = "<page name=\"form\" color=\"#1A1A1A\" background=\"#F4F6F8\">\n";
    int added = 0;
    auto add = [&](const QByteArray& element) {
        if (added++ < count) xml += element + "\n";
    };
    for (int block = 0; added < count; ++block) {
        const QByteArray b = QByteArray::number(block);
        const int col = 1 + (block % 4) * 50;
        const int row = 1 + (block / 4) * 6;
        auto at = [](int c, int r) {
            return " col=\"" + QByteArray::number(c) + "\" row=\"" + QByteArray::number(r) + "\"";
        };
        auto text = [&](int c, int r, const char* label) {
            add("<text" + at(c, r) + " text=\"" + label + " " + b + "\"/>");
        };
        auto input = [&](int c, int r, const char* name, int width) {
            add("<input name=\"" + QByteArray(name) + b + "\"" + at(c, r) + " width=\"" +
                QByteArray::number(width) + "\" max-length=\"12\" param=\"" + name + b + "\"/>");
        };
        auto combo = [&](int c, int r, const char* name) {
            add("<combo name=\"" + QByteArray(name) + b + "\"" + at(c, r) +
                " width=\"10\"><items>A:Alpha;B:Beta;C:Gamma;D:Delta</items></combo>");
        };
        auto radio = [&](int c, int r, const char* key) {
            add("<radio name=\"shift" + b + "\"" + at(c, r) + " group=\"shift" + b + "\" key=\"" + key +
                "\" caption=\"" + key + "\"/>");
        };
        auto check = [&](int c, int r, const char* key) {
            add("<checkbox name=\"" + QByteArray(key) + b + "\"" + at(c, r) + " width=\"9\" group=\"state" +
                b + "\" key=\"" + key + "\" caption=\"" + key + "\"/>");
        };
        auto button = [&](int c, int r, const char* caption) {
            add("<button name=\"" + QByteArray(caption) + b + "\"" + at(c, r) + " width=\"8\" caption=\"" +
                caption + "\" link=\"next\"/>");
        };
        text(col, row, "Item");
        input(col + 12, row, "item", 12);
        text(col + 26, row, "Count");
        input(col + 38, row, "count", 8);
        text(col, row + 1, "Place");
        combo(col + 12, row + 1, "place");
        text(col + 26, row + 1, "Lot");
        input(col + 38, row + 1, "lot", 8);
        text(col, row + 2, "Shift");
        radio(col + 12, row + 2, "early");
        radio(col + 20, row + 2, "late");
        check(col + 30, row + 2, "wet");
        check(col + 40, row + 2, "torn");
        text(col, row + 3, "Note");
        input(col + 12, row + 3, "note", 12);
        text(col + 26, row + 3, "Unit");
        combo(col + 38, row + 3, "unit");
        input(col, row + 4, "by", 10);
        button(col + 12, row + 4, "Back");
        button(col + 26, row + 4, "Save");
    }
    return xml + "</page>\n";
}

// Counts the paint events of a widget and the widgets inside it.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget == root_ || root_->isAncestorOf(widget)) ++paints;
        }
        return false;
    }
    int paints = 0;

  private:
    QWidget* root_;
};

// The page engine with its factory, shared data and a view, as the program sets them up.
struct Engine {
    Engine() {
        SharedData::Setup setup;
        setup.mainWindow = &mainDialog;
        setup.perix = &perix;
        setup.config = &config;
        setup.cacheFolder = "/nonexistent/";
        setup.addresses.hostAddresses = [] { return std::vector<std::string>{"10.1.2.3"}; };
        setup.addresses.adapterAddresses = setup.addresses.hostAddresses;
        setup.addresses.sleep = [](unsigned) {};
        if (SharedData::Create(setup) != 0) std::abort();
        SetControlConfig(&config);
        platform::AttachMessageHandler(
            &mainDialog, [](std::uint32_t msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
                if (msg != platform::UM_FILL_POOL) return 0;
                return static_cast<platform::LRESULT>(
                    ControlFactory::Fill(nullptr, static_cast<int>(w), static_cast<int>(l)));
            });
        view.resize(480, 640);
        view.show();
        RegisterControlKinds();
        if (ControlFactory::Fill(&view, 0, 0) != 0) std::abort();
        if (CTovikPage::InitEngine() != 0) std::abort();
        CTovikPage::SetMainView(&view);
        if (parser.Init(pagecodec::DefaultKey()) != 0) std::abort();
    }

    QObject mainDialog;
    QWidget view;
    BenchPerix perix;
    BenchConfig config;
    CTovikParser parser;
};

// Made in main, after the application, and gone before it.
Engine* g_engine = nullptr;

Engine& engine() {
    return *g_engine;
}

void ShowTexts(benchmark::State& state) {
    Engine& e = engine();
    const std::string bytes = pageOfTexts(static_cast<int>(state.range(0)));
    QImage image(e.view.size(), QImage::Format_RGB32);
    // As the page switch does: the page on show goes once the next one is shown.
    CTovikPage* shown = nullptr;
    for (auto _ : state) {
        CTovikParser::Result result;
        const std::uint32_t code = e.parser.ParseReply(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                       bytes.size(), nullptr, 0, &result, true);
        if (code != 0 || !result.page) {
            state.SkipWithError("the page could not be read");
            break;
        }
        result.page->Show(&e.view);
        if (shown) CTovikPage::Release(shown);
        shown = result.page;
        e.view.render(&image);
        QCoreApplication::processEvents();
    }
    CTovikPage::Release(shown);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The form: read before the clock runs; timed are the release of the page on show, the show of
// the new page in the view (as the main window does with a page that arrives) and the event loop
// until the view has painted on the screen (offscreen here).
void ShowForm(benchmark::State& state) {
    Engine& e = engine();
    const int count = static_cast<int>(state.range(0));
    std::string bytes;
    PageSourceError error;
    if (!CompilePageSource(formSource(count), "form.xml", 65001, &bytes, &error)) {
        state.SkipWithError(("the form could not be compiled: " + error.Text()).c_str());
        return;
    }
    PaintCounter counter(&e.view);
    CTovikPage* shown = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        CTovikParser::Result result;
        const std::uint32_t code = e.parser.ParseReply(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                       bytes.size(), nullptr, 0, &result, true);
        if (code != 0 || !result.page || static_cast<int>(result.page->Added().size()) != count) {
            state.SkipWithError("the form was not read whole");
            break;
        }
        QCoreApplication::processEvents();  // what reading posted is not the show's
        counter.paints = 0;
        state.ResumeTiming();
        if (shown) CTovikPage::Release(shown);
        shown = result.page;
        shown->Show(&e.view);
        // A bounded wait: the paint comes from the event loop, as on screen.
        for (int round = 0; round < 100 && counter.paints == 0; ++round) QCoreApplication::processEvents();
        if (counter.paints == 0) {
            state.SkipWithError("the view never painted the form");
            break;
        }
        QCoreApplication::processEvents();  // what the show posted behind the paint is the show's too
    }
    CTovikPage::Release(shown);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ShowForm)->Arg(300)->Arg(kSmall)->Arg(3000)->Unit(benchmark::kMillisecond);
// After the form: the pools keep the 10,000 text windows that the largest page made, hidden
// children of the view that every later show walks, and the form would pay for them.
BENCHMARK(ShowTexts)->Arg(300)->Arg(kSmall)->Arg(3000)->Arg(kLarge)->Unit(benchmark::kMillisecond);

// The baseline: the same number of plain rectangles, at the texts' places, painted into an image
// of the view's size.
void PlainRectangles(benchmark::State& state) {
    Engine& e = engine();
    QImage image(e.view.size(), QImage::Format_RGB32);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        for (int i = 0; i < count; ++i)
            painter.fillRect(((i % 40) * 5 + 1) * 8, (1 + (i / 40) % 250) * 16, 32, 16, Qt::lightGray);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PlainRectangles)->Arg(300)->Arg(kSmall)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(true);
    auto made = std::make_unique<Engine>();
    g_engine = made.get();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_engine = nullptr;
    CTovikPage::ReleaseEngine();
    ControlFactory::Destroy();  // before the view that parents the pooled windows
    made.reset();
    const double ratio =
        reporter.Ratio("ShowTexts/" + std::to_string(kLarge), "ShowTexts/" + std::to_string(kSmall));
    if (ratio > 0)
        std::printf("time of %d texts / time of %d texts: %.1f (10 is linear)\n", kLarge, kSmall, ratio);
    for (int n : {300, kSmall, 3000}) {
        const double against =
            reporter.Ratio("ShowTexts/" + std::to_string(n), "PlainRectangles/" + std::to_string(n));
        if (against > 0)
            std::printf("page of %d texts shown / %d plain rectangles painted: %.1f\n", n, n, against);
    }
    for (int n : {300, kSmall, 3000}) {
        const double against =
            reporter.Ratio("ShowForm/" + std::to_string(n), "PlainRectangles/" + std::to_string(n));
        if (against > 0)
            std::printf("form of %d controls shown and painted / %d plain rectangles painted: %.1f\n", n, n,
                        against);
    }
    const double formGrowth = reporter.Ratio("ShowForm/3000", "ShowForm/300");
    if (formGrowth > 0) std::printf("form: time of 3000 / time of 300: %.1f (10 is linear)\n", formGrowth);
    const double formGrowth3 = reporter.Ratio("ShowForm/3000", "ShowForm/" + std::to_string(kSmall));
    if (formGrowth3 > 0)
        std::printf("form: time of 3000 / time of %d: %.1f (3 is linear)\n", kSmall, formGrowth3);
    return 0;
}
