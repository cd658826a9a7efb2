/*
 * Implements the page push button. It sizes itself from font cells or its caption, paints the look
 * chosen by the GUIMode setting, and turns mouse presses and Qt's clicked signal into Click. Click
 * passes a fixed series of gates (busy state, script hook, action text, batch types, sub-page
 * link, comparison) before RunTypeAction dispatches on buttonType to navigation, commits, focus
 * moves or hook calls. State shared by all buttons lives in the anonymous namespace: the four
 * mode-4 images behind a mutex, and the marked commit button, which Reset and the destructor clear
 * when it is this button. Commits go through CommitTo, which prefers a found sub-page holder, then
 * an open sub-page's inner page, then the owner page.
 */
#include "controls/controlbutton.h"

#include <QColor>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "controls/buttonhooks.h"
#include "controls/controlsubxml.h"
#include "controls/textdraw.h"
#include "page/configsource.h"
#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/virtualkeys.h"

namespace {

// The four shared images of GUI mode 4 and their lock. Held only while an image is swapped or
// copied, never while anything is drawn, so the window thread never waits on itself.
std::mutex g_imagesLock;
// Indexed by State, from kNormal to kPress. An empty QImage means that look is not loaded yet.
std::array<QImage, 4> g_images;
// The type-41 button chosen to commit with (window thread).
CControl* g_commitButton = nullptr;

// Read on every paint, size and mouse call rather than kept here. An unset value, or one with no
// leading digits, gives 2, while "4x" gives 4.
int guiMode() {
    const std::string value = ControlSetting("GUIMode");
    if (!IsSetValue(value)) return 2;
    char* end = nullptr;
    const long mode = std::strtol(value.c_str(), &end, 10);
    return end == value.c_str() ? 2 : static_cast<int>(mode);
}

// A number setting: 0 (its default) and anything unset give plain fills.
bool gradientFills() {
    // Read through atoi, so "1" turns gradients on, while "0" or text with no leading digits keeps
    // plain fills.
    const std::string value = ControlSetting("Btn_Gradient_Color");
    return IsSetValue(value) && std::atoi(value.c_str()) != 0;
}

QColor colourOf(std::uint32_t value) {
    return textdraw::ColourOf(value);
}

// These types go to batch mode in Click right after the action text, skipping the sub-page link
// and the comparison. The range 128 to 132 is inclusive.
bool isBatchType(int type) {
    return type == 17 || type == 18 || type == 38 || type == 95 || (type >= 128 && type <= 132);
}

// Splits "value:name1;name2;..." of a soft-key button.
bool softKeyListed(const std::string& url, const std::string& inputName, std::string* value) {
    // Example: url "7:qty;price" with inputName "price" sets value to "7". The first name "qty"
    // (2..5) fails, and "price" (6..11) matches. Value is written as soon as a colon exists, even
    // when no name matches.
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    *value = url.substr(0, colon);
    std::size_t start = colon + 1;
    // At most kSoftKeyInputs names are examined. Empty segments such as ";;" are skipped by end >
    // start, and start passes url.size() after the last name, which ends the loop.
    for (std::size_t n = 0; n < CControlButton::kSoftKeyInputs && start <= url.size(); ++n) {
        std::size_t end = url.find(';', start);
        if (end == std::string::npos) end = url.size();
        if (end > start && url.compare(start, end - start, inputName) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// record.hwnd points back at this widget. Mouse tracking delivers move events with no button held.
// Qt's clicked signal, from a mouse release or the keyboard, runs the full click sequence. The
// button stays hidden until RefreshButton shows it.
CControlButton::CControlButton(QWidget* parent) : QPushButton(parent), CControl(kKindButton, &record) {
    record.hwnd = this;
    setFocusPolicy(Qt::StrongFocus);
    setAutoDefault(false);
    setMouseTracking(true);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
    hide();
}

CControlButton::~CControlButton() {
    // Clears the shared mark so RunTypeAction never compares against a destroyed button.
    if (g_commitButton == this) g_commitButton = nullptr;
    record.hwnd = nullptr;
}

// Returns every field to its constructed default so the object can be reused for another page, and
// drops the commit mark when it is this button.
void CControlButton::Reset() {
    CControl::Reset();
    if (g_commitButton == this) g_commitButton = nullptr;
    caption.clear();
    targetName.clear();
    url.clear();
    buttonType = 0;
    typeParam = 0;
    alignment = 0;
    hovered = 0;
    pressed = 0;
    trackMouse = 1;
    scriptObject = nullptr;
    pageStyle = -1;
    ownerMenu = nullptr;
    for (std::string& image : imageNames) image.clear();
    page = nullptr;
    // Qualified because QWidget also has width() and height() members, which would hide these
    // names.
    CControl::width = 0;
    CControl::height = 0;
}

bool CControlButton::SetImageNames(const std::string& field) {
    // Splits at the last dot, so "my.ok.bmp" gives "my.ok_normal.bmp" and the others alike.
    const std::size_t dot = field.rfind('.');
    if (dot == std::string::npos) return false;
    static const char* const kStates[] = {"_normal", "_focus", "_hover", "_press"};
    for (std::size_t i = 0; i < imageNames.size(); ++i)
        imageNames[i] =
            tovik::CopyText(field.substr(0, dot) + kStates[i] + field.substr(dot), -1, kImageNameBytes + 1);
    return true;
}

std::string CControlButton::WindowText() const {
    // The caption is held wide. The conversion back is limited to 2 * kCaptionChars + 1 bytes.
    return tovik::ToMultibyte(caption, 2 * kCaptionChars + 1);
}

void CControlButton::ApplyCaption(std::string_view text) {
    // The repaint shows the new caption at once.
    caption = tovik::ToWide(text, kCaptionChars + 1);
    update();
}

void CControlButton::MarkCommitButton(CControl* button) {
    // Stored without any check. RunTypeAction acts on it only for a visible, enabled type 41 with
    // an empty target.
    g_commitButton = button;
}

// ---- Size and placement ----

void CControlButton::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) {
    // A soft key types into the focused input, and type 111 ignores the mouse: a press must not
    // take the focus from where it is.
    setFocusPolicy(buttonType == 23 || buttonType == 111 ? Qt::TabFocus : Qt::StrongFocus);
    // Types 120 to 123 stay hidden, and paintEvent hides them again if they are shown. Type 120
    // still has a link action in RunTypeAction, reached through the public Click.
    CControl::Create(pageFontMode, defaultFore, defaultBack);
    if (buttonType >= 120 && buttonType <= 123) hide();
}

// Without a CPerix, the padding and the cell stay zero, so fixed widthCells or heightRows give 0
// and the font metrics supply the line height.
void CControlButton::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    CPerix* perix = ControlPerix();
    std::uint16_t horizontal = 0, vertical = 0, fontHeight = 0;
    perix::Size cell;
    std::uint8_t rowGap = 0;
    if (perix) {
        perix->Font_GetGUIParam(pageFontMode, record.fontSize, GUI_BUTTON, nullptr, &horizontal, &vertical,
                                &fontHeight, nullptr);
        perix->Font_GetRowSize(pageFontMode, &cell, &rowGap);
    }
    const QFont font = record.font ? record.font->qfont() : this->font();
    if (fontHeight == 0) fontHeight = static_cast<std::uint16_t>(QFontMetrics(font).height());

    int w = 0;
    // Width is cells × cell width when set, else the caption's measured width plus horizontal
    // padding, else 0 for an empty caption.
    if (record.widthCells != 0) {
        w = record.widthCells * cell.cx;
    } else if (!caption.isEmpty()) {
        w = textdraw::Measure(font, caption, textdraw::kNoPrefix, 0).width() + horizontal;
    }
    int h = 0;
    if (record.heightRows != 0) {
        h = record.heightRows * cell.cy + vertical;
    } else {
        // CR LF, CR and LF each end a line.
        int breaks = 0;
        for (int i = 0; i < caption.size(); ++i) {
            if (caption[i] == QLatin1Char('\n')) {
                ++breaks;
            } else if (caption[i] == QLatin1Char('\r')) {
                ++breaks;
                if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('\n')) ++i;
            }
        }
        // Example: "OK\r\nCancel" has one break and gives 2 × fontHeight + vertical; "a\n\nb"
        // gives 3 lines.
        h = (1 + breaks) * fontHeight + vertical;
    }
    // Any missing mode-4 image is loaded again on each size calculation while mode 4 is set.
    if (guiMode() == 4) LoadSharedImages();
    if (size) *size = QSize(w, h);
}

// ---- Drawing ----

std::uint32_t CControlButton::Darkened(std::uint32_t colour) {
    // Colours are 0x00BBGGRR, with red in the low byte. 0x0A0A0A gives 10 * 7 / 10 = 7 per
    // channel, so 0x070707. 0x010101 truncates to 0 and returns kDarkGrey, so a near-black
    // background still gives a visible grey.
    const std::uint32_t r = (colour & 0xFF) * 7 / 10;
    const std::uint32_t g = ((colour >> 8) & 0xFF) * 7 / 10;
    const std::uint32_t b = ((colour >> 16) & 0xFF) * 7 / 10;
    if (r == 0 && g == 0 && b == 0) return kDarkGrey;
    return r | (g << 8) | (b << 16);
}

std::uint32_t CControlButton::FocusColour(const std::string& value, std::uint32_t darkened) {
    if (!IsSetValue(value)) return darkened;
    // Reads up to six hex digits in RRGGBB order and stops at the first other character. "#FF8000"
    // gives rgb 0xFF8000, returned as 0x0080FF. "#FF" keeps only the digits read, giving rgb 0xFF
    // and then 0xFF0000. "#" alone returns darkened.
    if (value[0] == '#') {
        std::size_t digits = 0;
        std::uint32_t rgb = 0;
        for (std::size_t i = 1; i < value.size() && digits < 6; ++i, ++digits) {
            const char c = value[i];
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                break;
            rgb = rgb * 16 + static_cast<std::uint32_t>(v);
        }
        if (digits == 0) return darkened;
        return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    }
    // The web colour names of the X11 list: Qt's list without its later "grey" spellings, save
    // "lightgrey", which the list has in place of "lightgray".
    static const std::map<std::string, std::uint32_t> names = [] {
        std::map<std::string, std::uint32_t> table;
        for (const QString& name : QColor::colorNames()) {
            // "transparent" would map to black, since its channels are all 0.
            if (name == QLatin1String("transparent") || name == QLatin1String("lightgray")) continue;
            if (name.contains(QLatin1String("grey")) && name != QLatin1String("lightgrey")) continue;
            const QColor c(name);
            table[name.toStdString()] = static_cast<std::uint32_t>(c.red()) |
                                        (static_cast<std::uint32_t>(c.green()) << 8) |
                                        (static_cast<std::uint32_t>(c.blue()) << 16);
        }
        return table;
    }();
    // Qt's colour names are lower case, so "Red" and "RED" both match. Unknown names, including
    // ones with spaces, return darkened.
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto it = names.find(lower);
    return it == names.end() ? darkened : it->second;
}

QImage CControlButton::Strip(State state) {
    // Blue gradients from a light top to a deeper bottom; focus is brighter, press darker.
    struct Ends {
        QColor top, bottom;
    };
    static const Ends kEnds[4] = {
        {QColor(0xD6, 0xE6, 0xFA), QColor(0x3A, 0x6E, 0xC8)},  // normal
        {QColor(0xE8, 0xF2, 0xFF), QColor(0x1E, 0x5A, 0xE6)},  // focus
        {QColor(0xF0, 0xF8, 0xFF), QColor(0x5A, 0x8C, 0xE6)},  // hover
        {QColor(0x28, 0x46, 0x8C), QColor(0x10, 0x28, 0x64)},  // press
    };
    // t runs from 0 on the top row to 1 on row 38, so the end rows are exactly the two colours.
    // For normal, row 19 has red 214 + (58 − 214) × 0.5 = 136. DrawItem stretches this one-pixel
    // column over the whole button.
    QImage strip(1, 39, QImage::Format_RGB888);
    const Ends& e = kEnds[state];
    for (int y = 0; y < 39; ++y) {
        const double t = y / 38.0;
        strip.setPixelColor(0, y,
                            QColor(static_cast<int>(e.top.red() + (e.bottom.red() - e.top.red()) * t),
                                   static_cast<int>(e.top.green() + (e.bottom.green() - e.top.green()) * t),
                                   static_cast<int>(e.top.blue() + (e.bottom.blue() - e.top.blue()) * t)));
    }
    return strip;
}

const char* CControlButton::SharedImageFile(State state) {
    static const char* const kFiles[4] = {"dizorodu_button_normal.jpg", "dizorodu_button_focus.jpg",
                                          "dizorodu_button_hover.jpg", "dizorodu_button_press.jpg"};
    // Names relative to the shared cache folder, in State order.
    return kFiles[state];
}

// Each slot is checked under the lock, the file is read unlocked, and the image is stored only if
// the slot is still empty. An image that ReplaceSharedImage put in during the read is kept. A
// missing file leaves the slot empty for the next call.
void CControlButton::LoadSharedImages() {
    SharedData* shared = SharedData::Instance();
    if (!shared) return;
    for (int state = kNormal; state <= kPress; ++state) {
        {
            std::lock_guard<std::mutex> lock(g_imagesLock);
            if (!g_images[state].isNull()) continue;
        }
        // Read outside the lock: a file is not read while a replacement waits.
        QImage image(
            QString::fromStdString(shared->CacheFolder() + SharedImageFile(static_cast<State>(state))));
        if (image.isNull()) continue;
        std::lock_guard<std::mutex> lock(g_imagesLock);
        if (g_images[state].isNull()) g_images[state] = image;
    }
}

void CControlButton::ReplaceSharedImage(State state, const QImage& image) {
    std::lock_guard<std::mutex> lock(g_imagesLock);
    g_images[state] = image;
}

QImage CControlButton::SharedImage(State state) {
    std::lock_guard<std::mutex> lock(g_imagesLock);
    // The copy is made under the lock. QImage shares its data, so the copy is cheap, and painting
    // from it needs no lock.
    return g_images[state];
}

// Alignment bits: 1 left, 2 right, 4 top, 8 bottom. Both or neither of a pair centres, except that
// top alone adds no vertical flag. Examples: 0 centres both ways, 5 gives kLeft only, and 9 gives
// kLeft | kBottom.
std::uint32_t CControlButton::CaptionFormat() const {
    if (alignment == 0) return textdraw::kCenter | textdraw::kVCenter | textdraw::kNoPrefix;
    std::uint32_t format = textdraw::kNoPrefix;
    const bool left = alignment & 1, right = alignment & 2;
    if (left && !right)
        format |= textdraw::kLeft;
    else if (right && !left)
        format |= textdraw::kRight;
    else
        format |= textdraw::kCenter;
    const bool top = alignment & 4, bottom = alignment & 8;
    if (bottom && !top)
        format |= textdraw::kBottom;
    else if (!(top && !bottom))
        format |= textdraw::kVCenter;
    return format;
}

void CControlButton::DrawItem(QPainter& painter, bool pressedState, bool focusedState, bool hoveredState) {
    const QRect area = rect();
    const int mode = guiMode();
    const std::uint32_t fore = PaintFore();
    const std::uint32_t back = PaintBack();
    const bool gradient = gradientFills();
    // With gradients on, the fill runs from white at the top to the colour at the bottom.
    auto fill = [&](std::uint32_t colour) {
        if (!gradient) {
            painter.fillRect(area, colourOf(colour));
            return;
        }
        QLinearGradient shade(area.topLeft(), area.bottomLeft());
        shade.setColorAt(0, Qt::white);
        shade.setColorAt(1, colourOf(colour));
        painter.fillRect(area, shade);
    };
    // Raised draws the top and left edges white and the bottom and right edges black. Sunken swaps
    // them.
    auto bevel = [&](bool raised) {
        const QColor light = raised ? Qt::white : Qt::black;
        const QColor dark = raised ? Qt::black : Qt::white;
        painter.setPen(light);
        painter.drawLine(area.left(), area.top(), area.right(), area.top());
        painter.drawLine(area.left(), area.top(), area.left(), area.bottom());
        painter.setPen(dark);
        painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
        painter.drawLine(area.right(), area.top(), area.right(), area.bottom());
    };
    auto hoverLine = [&] {
        // A 2-pixel bar along the bottom edge, in the foreground colour.
        painter.fillRect(area.left(), area.bottom() - 1, area.width(), 2, colourOf(fore));
    };
    auto image = [&](const QImage& picture) {
        if (!picture.isNull()) painter.drawImage(area, picture);
    };

    std::uint32_t captionColour = fore;
    const bool hover = hoveredState && !pressedState;
    switch (mode) {
        case 1:
        case 99:
            if (pressedState) {
                fill(fore);
                captionColour = back;
            } else {
                fill(back);
                if (hover) hoverLine();
                if (focusedState) {
                    QPen dots(colourOf(fore));
                    dots.setStyle(Qt::DotLine);
                    painter.setPen(dots);
                    painter.drawRect(area.adjusted(1, 1, -2, -2));
                }
            }
            break;
        case 2:
            // -1 marks a button not made by a menu. Menu-made buttons swap foreground and
            // background when pressed or focused, with no bevel.
            if (pageStyle == -1) {
                if (pressedState) {
                    fill(Darkened(back));
                    bevel(false);
                } else {
                    fill(focusedState ? FocusColour(ControlSetting("ButtonFocusBgColor"), Darkened(back))
                                      : back);
                    if (hover) hoverLine();
                    bevel(true);
                }
            } else if (pressedState || focusedState) {
                fill(fore);
                captionColour = back;
            } else {
                fill(back);
                if (hover) hoverLine();
            }
            break;
        case 3: {
            // Priority runs press, hover, focus, normal. Hover here already excludes a press.
            const State state = pressedState ? kPress : hover ? kHover : focusedState ? kFocus : kNormal;
            painter.drawImage(area, Strip(state));
            if (pressedState) captionColour = back;
            break;
        }
        case 4: {
            State state = pressedState ? kPress : hoveredState ? kHover : focusedState ? kFocus : kNormal;
            QImage picture = SharedImage(state);
            // Falls back to the normal image. If that is empty too, only the caption is drawn.
            if (picture.isNull() && state != kNormal) picture = SharedImage(kNormal);
            image(picture);
            break;
        }
        default:
            // Q_ASSERT_X only stops in debug builds. Otherwise an unknown mode returns without
            // drawing the caption.
            Q_ASSERT_X(false, "CControlButton::DrawItem", "unknown GUI mode");
            return;
    }

    // Greys the caption when either Qt's enabled state or record.disabled says disabled.
    if (!isEnabled() || record.disabled == 1) captionColour = kDisabledCaption;
    painter.setFont(record.font ? record.font->qfont() : font());
    painter.setPen(colourOf(captionColour));
    // Drawn one pixel right of and below the area in every mode.
    textdraw::Draw(painter, area.translated(1, 1), caption, CaptionFormat());
}

void CControlButton::paintEvent(QPaintEvent*) {
    if (record.hidden == 1 || (buttonType >= 120 && buttonType <= 123)) {
        // Queued so the visibility change happens after this paint event returns.
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
        return;
    }
    QPainter painter(this);
    DrawItem(painter, pressed != 0, hasFocus(), hovered != 0);
}

void CControlButton::RefreshButton() {
    // Only disabled == 1 disables, and any other value enables. Likewise only hidden == 1 hides.
    setEnabled(record.disabled != 1);
    if (record.hidden == 1) {
        hide();
    } else {
        show();
        update();
    }
}

// ---- Mouse ----

void CControlButton::mouseMoveEvent(QMouseEvent* event) {
    if (guiMode() != 2 && trackMouse) trackMouse = 0;
    QPushButton::mouseMoveEvent(event);
}

void CControlButton::enterEvent(QEvent* event) {
    // Only outside mode 2 does entering mark the button hovered and repaint it. Leaving clears the
    // mark in every mode.
    if (guiMode() != 2) {
        trackMouse = 0;
        hovered = 1;
        update();
    }
    QPushButton::enterEvent(event);
}

void CControlButton::leaveEvent(QEvent* event) {
    if (hovered) {
        hovered = 0;
        update();
    }
    QPushButton::leaveEvent(event);
}

void CControlButton::mousePressEvent(QMouseEvent* event) {
    // Every left press is logged first, even for type 111, which then ignores it. The log holds
    // the focused input's name and value, or else the caption.
    if (event->button() != Qt::LeftButton) return QPushButton::mousePressEvent(event);
    PageHooks& hooks = PageHooks::Get();
    CTovikPage* owner = OwnPage();
    CControl* focus = owner ? owner->FocusedControl() : nullptr;
    if (focus && focus->kind == kKindInput) {
        // A password's value never reaches the log.
        hooks.LogEvent("BU_param", focus->name, focus->InputType() == 2 ? "***" : focus->WindowText());
    } else {
        hooks.LogEvent("BU_TOUCH", tovik::ToMultibyte(caption, 2 * kCaptionChars + 1), "");
    }
    // Returning before the base handler means Qt never marks the button down. Release and
    // double-click return too, so no clicked signal and no Click follow.
    if (buttonType == 111) return;
    pressed = 1;
    update();
    // Type 23 clicks on the press itself. Skipping the base handler keeps Qt from emitting clicked
    // on release, so the click runs once.
    if (buttonType == 23) {
        Click();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void CControlButton::mouseReleaseEvent(QMouseEvent* event) {
    if (buttonType == 111) return;
    if (event->button() == Qt::LeftButton) {
        pressed = 0;
        update();
    }
    QPushButton::mouseReleaseEvent(event);
}

void CControlButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (buttonType == 111) return;
    if (buttonType == 23 && event->button() == Qt::LeftButton) {
        Click();
        return;
    }
    // Qt sends a double click in place of the second press, so it is handled as a new press and
    // logged. For type 23 the direct Click skips the log.
    mousePressEvent(event);
}

// ---- Click ----

CTovikPage* CControlButton::OwnPage() const {
    // The page field when it holds a CTovikPage, else the current page.
    if (auto* own = dynamic_cast<CTovikPage*>(page)) return own;
    return CTovikPage::Current();
}

void CControlButton::Click() {
    SharedData* shared = SharedData::Instance();
    // BusyState 2 drops the click before any hook sees it.
    if (shared && shared->BusyState() == 2) return;
    ButtonHooks& hooks = ButtonHooks::Get();
    if (hooks.OfferClickToScript(this)) return;

    CTovikPage* owner = OwnPage();
    // Anything the action text does may release this button's page: keep its generation.
    const std::uint32_t generation = Generation();
    if (!actionText.empty() && owner) {
        // The action text is copied first, since running it may destroy this button. Live then
        // checks the generation, so a recycled object at this address is not taken for this
        // button.
        const std::string text = actionText;
        if (owner->RunAction(this, text, 7)) return;  // it went to another page
        if (!CControl::Live(static_cast<const CControl*>(this), generation)) return;
    }
    if (isBatchType(buttonType)) {
        hooks.HandToBatchMode(this);
        return;
    }
    if (!owner) return;

    CControl* subPage = nullptr;
    const std::size_t question = url.find('?');
    // For "name?...", the part before '?' names the sub-page. A holder found there receives the
    // whole url as parameters, and the later steps open it.
    if (question != std::string::npos) {
        subPage = owner->FindSubPage(url.substr(0, question));
        if (auto* holder = dynamic_cast<CControlSubxml*>(subPage)) holder->SetParameters(url);
    }

    // The comparison control of the page, or of the open sub-page's page.
    CTovikPage* comparing = owner;
    if (CControlSubxml* open = CControlSubxml::OpenHolder())
        if (auto* inner = dynamic_cast<CTovikPage*>(open->innerPage)) comparing = inner;
    // Checked against the open sub-page's inner page when there is one. A failing check stops the
    // click before the type action.
    if (comparing->compare && !hooks.ComparisonPasses(comparing, this)) return;

    RunTypeAction(owner, subPage);
}

void CControlButton::CommitTo(CTovikPage* owner, CControl* subPage, int flag) {
    // A found holder is opened instead of committing anything.
    if (auto* holder = dynamic_cast<CControlSubxml*>(subPage)) {
        holder->Open();
        return;
    }
    if (CControlSubxml* open = CControlSubxml::OpenHolder()) {
        if (auto* inner = dynamic_cast<CTovikPage*>(open->innerPage)) {
            // The commit goes first, on the inner page, before leaving closes the sub-page.
            inner->Commit(url, flag);
            open->Leave();
            return;
        }
    }
    owner->Commit(url, flag);
}

void CControlButton::RunTypeAction(CTovikPage* owner, CControl* subPage) {
    ButtonHooks& hooks = ButtonHooks::Get();
    switch (buttonType) {
        case 1:
        case 41:
        case 44:
        case 120: {
            // Opens the picker for the first combo box or check box named targetName. If none
            // matches, nothing happens and the button does not navigate.
            if (url == kComboPickerUrl || url == kCheckListUrl) {
                const bool combo = url == kComboPickerUrl;
                for (CControl* control : combo ? owner->comboBoxes : owner->checkBoxes) {
                    if (control->name != targetName) continue;
                    if (combo)
                        hooks.OpenComboPicker(control);
                    else
                        hooks.OpenCheckListPicker(control);
                    break;
                }
                return;
            }
            // Any other type 41, or one not marked, falls through to the link steps like type 1.
            if (buttonType == 41 && g_commitButton == this && targetName.empty() && isVisible() &&
                isEnabled()) {
                CommitTo(owner, subPage, 0);
                return;
            }
            if (auto* holder = dynamic_cast<CControlSubxml*>(subPage)) {
                holder->Open();
                return;
            }
            if (CControlSubxml* open = CControlSubxml::OpenHolder()) {
                // Leaving may recycle this button with its page (a dialog's own button): the page
                // under it goes on to the link.
                const std::string link = url;
                open->Leave();
                if (CTovikPage* current = CTovikPage::Current()) current->Goto(link);
                return;
            }
            owner->Goto(url);
            return;
        }
        case 2:
        case 6:
        case 21:
        case 22:
        case 27:
            // A type 2 button made by a menu first offers the click to that menu with pageStyle −
            // 1. If the menu accepts, nothing is committed.
            if (buttonType == 2 && ownerMenu && hooks.OfferMenuClick(ownerMenu, pageStyle - 1)) return;
            // The flag is 2 for types 21 and 22 and 0 for the rest.
            CommitTo(owner, subPage, buttonType == 21 || buttonType == 22 ? 2 : 0);
            return;
        case 3:
            hooks.CloseMainWindow();
            PageHooks::Get().LogEvent("Func3", "", "");
            hooks.SuspendDevice();
            return;
        case 4:
            hooks.CloseMainWindow();
            return;
        case 5:
            owner->MoveFocus(platform::VK_UP, false);
            return;
        case 25:
            owner->MoveFocus(platform::VK_DOWN, true);
            return;
        case 7: {
            // Acts on the focused control: a radio is always checked, a check box toggles, and a
            // combo box opens its picker. Other kinds are left alone.
            CControl* focus = owner->FocusedControl();
            if (!focus) return;
            if (focus->kind == kKindRadio)
                focus->SetChecked(true);
            else if (focus->kind == kKindCheckBox)
                focus->SetChecked(!focus->Checked());
            else if (focus->kind == kKindComboBox)
                hooks.OpenComboPicker(focus);
            return;
        }
        case 23: {
            CControl* focus = owner->FocusedControl();
            std::string value;
            // Types only when the focused control is an input named in url. The text typed is the
            // part before the colon.
            if (focus && focus->kind == kKindInput && softKeyListed(url, focus->name, &value))
                hooks.TypeIntoInput(focus, value);
            return;
        }
        case 26:
            hooks.CollectMenuValues(owner);
            // Values are collected first. The commit happens only when url is non-empty.
            if (!url.empty()) owner->Commit(url, 0);
            return;
        case 29: {
            hooks.CollectMenuValues(owner);
            // Commits only when the hooks return a non-empty link.
            const std::string link = hooks.SelectionLink(owner);
            if (!link.empty()) owner->Commit(link, 0);
            return;
        }
        case 30:
            if (CControlSubxml* open = CControlSubxml::OpenHolder()) open->Leave();
            return;
        case 31:
            hooks.RestoreScanFormat();
            return;
        case 42: {
            // The part of targetName before the first colon names the SQL control; with no colon
            // the whole name is used. RunKind49 gets the full targetName even when no SQL control
            // matches.
            const std::string sqlName = targetName.substr(0, targetName.find(':'));
            for (CControl* sql : owner->sqls)
                if (sql->name == sqlName) {
                    sql->Attach(owner);
                    break;
                }
            hooks.RunKind49(owner, targetName);
            return;
        }
        case 43:
            hooks.RunKind49(owner, targetName);
            return;
        case 97:
            hooks.OpenSettings();
            return;
        case 99:
            hooks.SendServerRequest();
            return;
        case 100:
            hooks.OpenAbout();
            return;
        case 104:
            // The window closes only on a yes.
            if (hooks.AskYesNo(QStringLiteral("TovikBrowser"), hooks.ExitQuestion())) hooks.CloseMainWindow();
            return;
        // Unknown types do nothing here, after all the earlier click steps have run.
        default:
            return;
    }
}
