#include "page/tovikpage.h"

#include <algorithm>

#include "controls/controlbutton.h"
#include "controls/controlsubxml.h"
#include "page/controlfactory.h"
#include "page/shareddata.h"

namespace {

std::atomic<bool> g_busy{false};
std::atomic<std::uint8_t> g_currentFontMode{1};

int guiMode() {
    SharedData* shared = SharedData::Instance();
    ConfigSource* config = shared ? shared->Config() : nullptr;
    if (!config) return 2;
    const std::string value = config->Value("GUIMode");
    return IsSetValue(value) ? std::atoi(value.c_str()) : 2;
}

// Colours of the system's buttons: the page defaults when the look follows them.
constexpr std::uint32_t kButtonFace = 0x00F0F0F0;
constexpr std::uint32_t kButtonText = 0x00000000;

bool buttonTakesFocus(const CControl* control) {
    // Static: the button's own fields, no window is touched.
    const auto* button = static_cast<const CControlButton*>(control);
    switch (button->buttonType) {
        case 111:
        case 120:
        case 121:
        case 122:
        case 123:
            return false;
        default:
            return guiMode() != 99;
    }
}

}  // namespace

CTovikPage::CTovikPage() = default;

CTovikPage::~CTovikPage() {
    ReleaseControls();
}

CTovikPage* CTovikPage::NewPage() {
    return new CTovikPage();
}

void CTovikPage::Release(CTovikPage* page) {
    if (!page) return;
    page->ReleaseControls();
    delete page;
}

bool CTovikPage::IsBusy() {
    return g_busy.load();
}

void CTovikPage::SetBusy(bool busy) {
    g_busy.store(busy);
}

std::uint8_t CTovikPage::CurrentFontMode() {
    return g_currentFontMode.load();
}

void CTovikPage::SetCurrentFontMode(std::uint8_t mode) {
    g_currentFontMode.store(mode);
}

std::uint32_t CTovikPage::AddControl(CControl* control) {
    if (!control) return 0;
    added_.push_back(control);
    control->page = this;
    const std::uint8_t flags = control->props ? control->props->flags : 0;
    bool tabStop = false;
    switch (control->kind) {
        case kKindText:
            texts.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindButton:
            buttons.push_back(control);
            allVisible.push_back(control);
            tabStop = buttonTakesFocus(control);
            break;
        case kKindInput:
            inputs.push_back(control);
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindSplash:
            if (!splash) splash = control;
            break;
        case kKindPrint:
            if (!print) print = control;
            break;
        case kKindMessage:
            if (!message) message = control;
            break;
        case kKindCompare:
            if (!compare) compare = control;
            break;
        case kKindSelect:
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindHint:
            hints.push_back(control);
            break;
        case kKindSetting:
            settings.push_back(control);
            break;
        case kKindMenu:
            // Attached when the page is shown; it makes its buttons then.
            if (!menu) menu = control;
            break;
        case kKindFile:
            files.push_back(control);
            break;
        case kKindImage:
            images.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindSubPage:
            subPages.push_back(control);
            break;
        case kKindDataSet:
            dataSets.push_back(control);
            break;
        case kKindDataOperate:
            dataOperations.push_back(control);
            break;
        case kKindSql:
            sqls.push_back(control);
            break;
        case kKind49:
            kind49.push_back(control);
            break;
        case kKind50:
            kind50.push_back(control);
            break;
        case kKind51:
            kind51.push_back(control);
            break;
        case kKindComment:
            comments.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindGrid:
            grids.push_back(control);
            allVisible.push_back(control);
            break;
        case kKindRadio:
            radios.push_back(control);
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindCheckBox:
            checkBoxes.push_back(control);
            allVisible.push_back(control);
            tabStop = flags != 2;
            break;
        case kKindComboBox:
            comboBoxes.push_back(control);
            allVisible.push_back(control);
            tabStop = flags != 2;
            break;
        case kKindRichBox:
            richBoxes.push_back(control);
            allVisible.push_back(control);
            tabStop = true;
            break;
        case kKindFrame:
            frames.push_back(control);
            allVisible.push_back(control);
            break;
        default:
            break;
    }
    if (tabStop) tabOrder.push_back(control);
    return 0;
}

void CTovikPage::ReleaseControls() {
    std::vector<CControl*> controls;
    controls.swap(added_);
    for (CControl* control : controls) {
        if (control->kind == kKindSubPage) {
            auto* holder = static_cast<CControlSubxml*>(control);
            auto* inner = dynamic_cast<CTovikPage*>(holder->innerPage);
            holder->innerPage = nullptr;
            if (inner && inner != this) Release(inner);
        }
        ControlFactory::Release(control);
    }
    Clear();
}

void CTovikPage::Clear() {
    holder = nullptr;
    values.clear();
    fontMode = 1;
    backColor = foreColor = kColourUnset;
    name.clear();
    kind = kNormal;
    widthCells = heightRows = 0;
    text.clear();
    actionText.clear();
    usedRight = usedBottom = 0;
    splash = message = print = compare = menu = nullptr;
    for (std::vector<CControl*>* list :
         {&allVisible, &hints,      &settings,  &files,  &subPages, &dataSets, &dataOperations, &grids,
          &comboBoxes, &checkBoxes, &radios,    &inputs, &buttons,  &images,   &comments,       &tipTexts,
          &texts,      &tabOrder,   &richBoxes, &frames, &sqls,     &kind49,   &kind50,         &kind51})
        list->clear();
}

std::uint32_t CTovikPage::ForeColor() const {
    if (foreColor != kColourUnset) return foreColor;
    return guiMode() == 2 ? kButtonText : 0x000000;
}

std::uint32_t CTovikPage::BackColor() const {
    if (backColor != kColourUnset) return backColor;
    return guiMode() == 2 ? kButtonFace : 0xFFFFFF;
}

void CTovikPage::WidenUsedArea(int right, int bottom) {
    usedRight = std::max(usedRight, right);
    usedBottom = std::max(usedBottom, bottom);
}

const ValueList* CTovikPage::FindValueList(const std::string& listName) const {
    for (const ValueList& list : values)
        if (list.name == listName) return &list;
    return nullptr;
}

bool CTovikPage::CompareKeys(const std::string&, std::vector<const char*>*) const {
    // The comparison control's key lists come with the comparison itself.
    return compare != nullptr;
}
