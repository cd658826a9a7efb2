#pragma once
// Font making with fixed metrics, so that the metric tables can be checked by hand. A font of
// requested (W, H) measures ((W or H/2) + 1, H + 2), with H = 20 when the default is asked.
// It also counts the fonts alive, to show when fonts are freed.

#include <QFont>

#include "perix/fontmetrics.h"

namespace perixtest {

class FixedMaker : public perix::FontMaker {
  public:
    class CountedFont : public perix::Font {
      public:
        CountedFont(const perix::LogFont& logFont, std::shared_ptr<int> live)
            : perix::Font(QFont(), logFont), live_(std::move(live)) {
            ++*live_;
        }
        ~CountedFont() override { --*live_; }

      private:
        std::shared_ptr<int> live_;
    };

    perix::FontHandle Create(const perix::LogFont& logFont) override {
        if (failFrom_ >= 0 && created_ >= failFrom_) return perix::FontHandle();
        ++created_;
        return perix::FontHandle(new CountedFont(logFont, live_));
    }

    perix::Size Extent(const perix::Font& font, const char16_t*, QWidget*) override {
        const int base = font.logFont().height ? font.logFont().height : 20;
        const int width = (font.logFont().width ? font.logFont().width : base / 2) + 1;
        return perix::Size{2 * width, base + 2};
    }

    // Fonts made by this maker and not yet freed; stays readable after the maker is gone.
    std::shared_ptr<int> live() const { return live_; }
    // Fonts after the next `count` cannot be made.
    void FailAfter(int count) { failFrom_ = created_ + count; }

  private:
    std::shared_ptr<int> live_ = std::make_shared<int>(0);
    int created_ = 0;
    int failFrom_ = -1;
};

}  // namespace perixtest
