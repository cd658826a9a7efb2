/*
 * Holds the state shared by the page engine's controls and the base behaviour of CControl. A
 * process-wide registry gives each live control a generation drawn from one counter. The
 * constructor adds the control, the destructor removes it, and Renew hands out a new generation.
 * Each posted message carries a control's address with its generation, and the window thread's
 * decoders return null for a control released or deleted since the post. Create resolves colours
 * and font, takes the size from CalcSize, places the window by cell plus offset, stacks it, then
 * shows or hides it.
 */
#include "page/control.h"

#include <QWidget>
#include <atomic>

#include "page/configsource.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "platform/messages.h"

namespace {

// Read from any thread through Current and configValue, and written only through SetCurrent and
// SetControlConfig.
std::atomic<ControlPage*> g_currentPage{nullptr};
std::atomic<ConfigSource*> g_config{nullptr};

// With no configuration set, every setting reads as empty, so HalfRowMode falls back to true and
// ToolTipTextEnabled to false.
std::string configValue(const char* key) {
    ConfigSource* config = g_config.load();
    return config ? config->Value(key) : std::string();
}

// One sequence for every registry: an address reused by another object never meets an old number.
std::uint32_t nextGeneration() {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t generation;
    // Skips 0 when the 32-bit counter wraps, because 0 means "not live" to Generation, Renew and
    // IsLive.
    do {
        generation = ++counter;
    } while (generation == 0);
    return generation;
}

// Never destroyed: controls may still go during the process's static clean-up.
LiveObjects& liveControls() {
    static auto* registry = new LiveObjects();
    return *registry;
}

}  // namespace

// An address registered again, such as a new object placed at a freed one, gets its old generation
// overwritten.
std::uint32_t LiveObjects::Add(const void* object) {
    const std::uint32_t generation = nextGeneration();
    std::lock_guard<std::mutex> lock(mutex_);
    live_[object] = generation;
    return generation;
}

void LiveObjects::Remove(const void* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(object);
}

std::uint32_t LiveObjects::Renew(const void* object) {
    const std::uint32_t generation = nextGeneration();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(object);
    if (it == live_.end()) return 0;
    it->second = generation;
    return generation;
}

std::uint32_t LiveObjects::Generation(const void* object) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(object);
    return it == live_.end() ? 0 : it->second;
}

// Null and generation 0 are rejected before the lock, so a message carrying 0 never matches.
bool LiveObjects::IsLive(const void* object, std::uint32_t generation) const {
    if (!object || generation == 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(object);
    return it != live_.end() && it->second == generation;
}

void ControlProps::Clear() {
    // Window and font survive the reset because the window is made once per control and
    // ResolveLook sets the font. Every other field returns to its default.
    QWidget* window = hwnd;
    HFONT keptFont = font;
    *this = ControlProps();
    hwnd = window;
    font = keptFont;
}

// Example: 3 gives 3 (right or down), 130 gives -2, and 255 gives -127. 0, 10..127 and 128 give 0.
int DecodeOffset(std::uint8_t value) {
    if (value >= 1 && value <= 9) return value;
    if (value > 127) return 128 - value;
    return 0;
}

ControlPage* ControlPage::Current() {
    return g_currentPage.load();
}
void ControlPage::SetCurrent(ControlPage* page) {
    g_currentPage.store(page);
}

void SetControlConfig(ConfigSource* config) {
    g_config.store(config);
}

std::string ControlSetting(const std::string& key) {
    return configValue(key.c_str());
}

ConfigSource* ControlConfig() {
    return g_config.load();
}

// An empty or "#invalid" value counts as on, and any set value other than "1" counts as off.
bool HalfRowMode() {
    const std::string value = configValue("HalfRowMode");
    return IsSetValue(value) ? value == "1" : true;
}

bool ToolTipTextEnabled() {
    return configValue("ToolTip_Text") == "1";
}

CPerix* ControlPerix() {
    SharedData* data = SharedData::Instance();
    return data ? data->Perix() : nullptr;
}

// Registered at construction, so Generation stays non-zero for the whole life of the object.
CControl::CControl(int kindNumber, ControlProps* record) : props(record), kind(kindNumber) {
    liveControls().Add(this);
}

CControl::~CControl() {
    liveControls().Remove(this);
}

std::uint32_t CControl::Generation() const {
    return liveControls().Generation(this);
}

void CControl::Renew() {
    liveControls().Renew(this);
}

CControl* CControl::Live(const void* control, std::uint32_t generation) {
    // The address is only compared until the registry says it is live.
    return liveControls().IsLive(control, generation) ? static_cast<CControl*>(const_cast<void*>(control))
                                                      : nullptr;
}

// ---- Posted messages that name a control ----

bool PostButtonAction(QObject* mainWindow, CControl* button) {
    if (!button) return false;
    // Here the generation travels in wParam and the address in lParam, the reverse of the other
    // posts. ButtonActionControl decodes them in that order.
    return platform::PostMessage(mainWindow, platform::UM_BUTTON_ACTION, button->Generation(),
                                 reinterpret_cast<platform::LPARAM>(button));
}

CControl* ButtonActionControl(std::uintptr_t wParam, std::intptr_t lParam) {
    return CControl::Live(reinterpret_cast<const void*>(lParam), static_cast<std::uint32_t>(wParam));
}

static_assert(sizeof(platform::LPARAM) >= 8, "UM_RUN_ACTION carries the event and a generation in lParam");

bool PostRunAction(QObject* mainWindow, CControl* control, int event) {
    if (!control) return false;
    // Example: generation 5 with event -1 packs to 0x00000005FFFFFFFF.
    const std::uint64_t packed =
        (std::uint64_t{control->Generation()} << 32) | static_cast<std::uint32_t>(event);
    return platform::PostMessage(mainWindow, platform::UM_RUN_ACTION,
                                 reinterpret_cast<platform::WPARAM>(control),
                                 static_cast<platform::LPARAM>(packed));
}

CControl* RunActionControl(std::uintptr_t wParam, std::intptr_t lParam, int* event) {
    const auto packed = static_cast<std::uint64_t>(lParam);
    // The low word is read back through int32, so a negative event such as -1 keeps its sign.
    if (event) *event = static_cast<int>(static_cast<std::int32_t>(packed & 0xFFFFFFFFu));
    return CControl::Live(reinterpret_cast<const void*>(wParam), static_cast<std::uint32_t>(packed >> 32));
}

bool PostShowComboList(QObject* mainWindow, CControl* comboBox) {
    if (!comboBox) return false;
    return platform::PostMessage(mainWindow, platform::UM_SHOW_COMBO_LIST,
                                 reinterpret_cast<platform::WPARAM>(comboBox),
                                 static_cast<platform::LPARAM>(comboBox->Generation()));
}

bool PostShowCheckList(QObject* mainWindow, CControl* checkBox) {
    if (!checkBox) return false;
    return platform::PostMessage(mainWindow, platform::UM_SHOW_CHECK_LIST,
                                 reinterpret_cast<platform::WPARAM>(checkBox),
                                 static_cast<platform::LPARAM>(checkBox->Generation()));
}

// The combo-list and check-list posts share one layout, so this decodes both.
CControl* ListControl(std::uintptr_t wParam, std::intptr_t lParam) {
    return CControl::Live(reinterpret_cast<const void*>(wParam), static_cast<std::uint32_t>(lParam));
}

void CControl::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) {
    QWidget* window = GetHwnd();
    // With no record or no window, the control is skipped in release builds too.
    Q_ASSERT(props && window);
    if (!props || !window) return;
    ResolveLook(pageFontMode, defaultFore, defaultBack);

    QSize size;
    CalcSize(pageFontMode, &size);
    width = size.width();
    height = size.height();
    // A zero width or height leaves the window unmoved and in its previous shown or hidden state.
    if (width == 0 || height == 0) return;

    CPerix* perix = ControlPerix();
    perix::Point point;
    // Without the device object, the point keeps its default-constructed value and no offset is
    // applied.
    if (perix) perix->Font_Tovik2Pixel(pageFontMode, props->col, props->row, &point, HalfRowMode(), false);
    if ((props->xOffset || props->yOffset) && perix) {
        perix::Size cell;
        std::uint8_t rowGap = 0;
        perix->Font_GetRowSize(pageFontMode, &cell, &rowGap);
        // Only -9..9 tenths move; 255 decodes to -127 and is no shift.
        const int dx = DecodeOffset(props->xOffset);
        const int dy = DecodeOffset(props->yOffset);
        // Example: a 20-pixel cell with xOffset 131 gives dx -3, and -3 * 20 / 10 moves the window
        // 6 pixels left. Integer division truncates toward zero.
        if (dx >= -9 && dx <= 9) point.x += dx * cell.cx / 10;
        if (dy >= -9 && dy <= 9) point.y += dy * cell.cy / 10;
    }

    AdjustPlacement(&point);
    // A window already at the bottom (top) is left there: restacking walks all its siblings, which
    // for every window of a large page costs the square of their number.
    const QWidget* parent = window->parentWidget();
    const QObjectList* siblings = parent ? &parent->children() : nullptr;
    if (PlacedBelow()) {
        if (!siblings || siblings->isEmpty() || siblings->constFirst() != window) window->lower();
    } else if (!siblings || siblings->isEmpty() || siblings->constLast() != window) {
        window->raise();
    }
    window->setGeometry(point.x, point.y, width, height);
    // Only the byte value 1 disables or hides the control. Any other value leaves it enabled and
    // shown.
    window->setEnabled(props->disabled != 1);
    if (props->hidden == 1) {
        window->hide();
        return;
    }
    window->show();
    // Hidden controls have already returned, so they never widen the page's used area.
    if (page) page->WidenUsedArea(point.x + width, point.y + height);
}

void CControl::ResolveLook(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) {
    pageFontMode_ = pageFontMode;
    if (!props) return;
    // Only colours still at kColourUnset take the page defaults, so a relayout that passes the
    // record's own colours keeps them.
    if (props->foreColor == kColourUnset) props->foreColor = defaultFore;
    if (props->backColor == kColourUnset) props->backColor = defaultBack;
    // The exchange of flag 2 is applied once, when painting; the record keeps the colours as given
    // so that a second Create (Relayout, Refresh) does not swap them back.
    HFONT font;
    CPerix* perix = ControlPerix();
    // With no device object, or a non-zero return from Font_GetFont, the record gets a default
    // HFONT and the window a default QFont.
    if (!perix ||
        perix->Font_GetFont(pageFontMode, props->fontSize, &font, static_cast<GUICtlKind>(kind)) != 0)
        font = HFONT();
    props->font = font;
    if (QWidget* window = GetHwnd()) {
        if (props->font)
            window->setFont(props->font->qfont());
        else
            window->setFont(QFont());
    }
}

// Unlike Create, this neither sizes nor places the window and never widens the page's used area.
void CControl::CreateHidden(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) {
    ResolveLook(pageFontMode, defaultFore, defaultBack);
    if (QWidget* window = GetHwnd()) window->hide();
}

void CControl::Close() {
    if (QWidget* window = GetHwnd()) window->hide();
}

void CControl::Attach(ControlPage* owner) {
    page = owner;
}

void CControl::Stop() {}

QWidget* CControl::GetHwnd() const {
    return props ? props->hwnd : nullptr;
}

void CControl::Reset() {
    name.clear();
}

// Reports 0 by 0 so that Create returns before placing a kind that gives no size of its own.
void CControl::CalcSize(std::uint8_t, QSize* size) {
    Q_ASSERT_X(false, "CControl::CalcSize", "a placed kind must give its own size");
    if (size) *size = QSize(0, 0);
}

void CControl::Relayout(ControlPage* target) {
    // Falls back to the page on show. With neither page, the control and its record stay
    // untouched.
    if (!target) target = ControlPage::Current();
    if (!target) return;
    RelayoutOn(target);
}

void CControl::RelayoutOn(ControlPage* target) {
    if (!props) return;
    // The record's current colours go in as defaults, so colours stay as they are while the size,
    // position and font are computed again for the page's mode.
    Create(target->FontMode(), props->foreColor, props->backColor);
}

void CControl::Enable(bool enable) {
    if (QWidget* window = GetHwnd()) window->setEnabled(enable);
}

void CControl::Move(int x, int y, int w, int h, bool repaint) {
    QWidget* window = GetHwnd();
    if (!window) return;
    window->setGeometry(x, y, w, h);
    if (repaint) window->update();
}

void CControl::ClearProps() {
    if (props) props->Clear();
}

void CControl::SetCaption(std::string_view text) {
    ApplyCaption(text);
}

void CControl::ApplyCaption(std::string_view) {}

void CControl::SetName(std::string_view text) {
    name = tovik::CopyText(text, -1, kNameBytes + 1);
}

void CControl::SetActionText(std::string_view text) {
    actionText = tovik::CopyText(text, -1, kActionBytes + 1);
}

std::uint32_t CControl::PaintFore() const {
    // A control without a record paints with colour 0 here and in PaintBack.
    if (!props) return 0;
    return (props->flags & ControlProps::kFlagSwapColours) ? props->backColor : props->foreColor;
}

std::uint32_t CControl::PaintBack() const {
    if (!props) return 0;
    return (props->flags & ControlProps::kFlagSwapColours) ? props->foreColor : props->backColor;
}
