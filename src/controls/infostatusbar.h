#pragma once
// The one status strip of the main window: a line of text over an optional progress bar, used
// for long work (start-up, page requests, transfers, printing). Every operation runs on the
// window thread; workers post to the main window, which calls these.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "perix/perix.h"

class CInfoStatusBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::uint32_t kDefaultBackColor = 0xD4D0C8;
    static constexpr std::uint32_t kDefaultBarColor = 0xB75B00;
    static constexpr int kDefaultWidth = 320;
    static constexpr int kDefaultHeight = 20;

    explicit CInfoStatusBar(QWidget* parent);

    std::uint16_t percent = 0;
    HFONT font;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    std::uint32_t textColor = 0x000000;
    std::uint32_t savedTextColor = 0x000000;
    std::uint32_t backColor = kDefaultBackColor;
    std::uint32_t savedBackColor = kDefaultBackColor;
    std::uint32_t barColor = kDefaultBarColor;
    QString text;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Null before CreateStatusBar and after DestroyStatusBar.
CInfoStatusBar* StatusBar();

void CreateStatusBar(QWidget* parent);
// Font, size and colours from the device library, then PlaceStatusBar.
void ConfigureStatusBar(CPerix* device);
void PlaceStatusBar();
void HideStatusBar();
void SetStatusPercent(std::uint16_t percent);
void SetStatusTextAndPercent(const QString& text, std::uint16_t percent);
void SetStatusText(const QString& text);
// A standing line (records waiting to be sent, say): the bar shows it whenever it has nothing else
// to show, without pausing the view's scrolling. Empty: none.
void SetStatusStandingText(const QString& text);
QString StatusStandingText();
void StatusMessageLayout();
void StatusProgressLayout();
void DestroyStatusBar();

// The main window tells the bar how to switch scrolling of its active view on and off.
void SetStatusBarScrollHook(std::function<void(bool enabled)> hook);
// Text alignment: true puts it at the left ("Display_File_Style" 1); read at every paint.
void SetStatusBarLeftAlignedSource(std::function<bool()> source);
