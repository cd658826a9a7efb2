#include "page/tovikpage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>

#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage_engine.h"
#include "platform/virtualkeys.h"

using namespace platform;
using namespace pageengine;

namespace {

// Drops the selection of an edit window (or of the edit inside it).
void dropSelection(QWidget* window) {
    if (!window) return;
    auto drop = [](QWidget* widget) {
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            line->deselect();
        } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
            QTextCursor cursor = text->textCursor();
            cursor.clearSelection();
            text->setTextCursor(cursor);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            QTextCursor cursor = plain->textCursor();
            cursor.clearSelection();
            plain->setTextCursor(cursor);
        }
    };
    drop(window);
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) drop(child);
}

// While a canvas comes on screen, each of its windows asks to be repainted on its own; the
// repaint of many windows that share one parent (or sit in controls that do) costs the square of
// their number (each is compared with every sibling above it). Those requests are dropped and the
// canvas is repainted once, windows and all, after them.
class CanvasShowing : public QObject {
  public:
    explicit CanvasShowing(QWidget* canvas) : canvas_(canvas) {
        QCoreApplication::instance()->installEventFilter(this);
        // Posted after the windows' requests (the canvas is on screen now), so it runs once they
        // were all dropped.
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    }
    ~CanvasShowing() override = default;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateLater || !canvas_) return false;
        // Windows inside controls too (an input's edit line).
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && (widget == canvas_ || canvas_->isAncestorOf(widget));
    }

  private:
    void Finish() {
        QCoreApplication::instance()->removeEventFilter(this);
        if (canvas_ && canvas_->isVisible()) canvas_->repaint();
        deleteLater();
    }

    QPointer<QWidget> canvas_;
};

}  // namespace

void CTovikPage::TakeHome(CControl* control) {
    QWidget* window = control->GetHwnd();
    if (!window || !canvas_ || window->parentWidget() == canvas_) return;
    homes_.emplace_back(window, window->parentWidget());
    window->setParent(canvas_);
}

void CTovikPage::SendHome() {
    // Pooled windows go back where the factory keeps them, so the canvas never owns them.
    for (auto& [window, home] : homes_) {
        if (!window) continue;
        window->hide();
        window->setParent(home);
    }
    homes_.clear();
}

void CTovikPage::Show(QWidget* target) {
    Engine& e = engine();
    PageHooks& hooks = PageHooks::Get();
    if (!target) target = e.mainView;
    const bool wasBusy = g_busy.exchange(true);
    navigatedOnLoad_ = false;
    unshown_ = false;

    // 1. A message page shows only its message.
    if (message) {
        message->Attach(this);
        g_busy.store(wasBusy);
        return;
    }

    // 2.
    setCurrent(this);
    view = target;
    for (CControl* control : settings) control->Attach(this);
    for (CControl* control : allVisible) control->page = this;
    hooks.ScrollView(target, 0, true);
    usedRight = usedBottom = 0;
    keyHistory_.clear();
    shortcut_.clear();
    enterPressedOn_ = nullptr;

    // 3.
    backColor = BackColor();
    foreColor = ForeColor();
    hooks.GroupRadios(this);
    for (CControl* control : dataSets) control->Attach(this);
    // Data operations act once the data sets they fill exist; texts read their results below.
    for (CControl* control : dataOperations) control->Attach(this);

    if (!canvas_) {
        canvas_ = new QWidget();
        canvas_->setObjectName(QStringLiteral("TovikPageCanvas"));
        canvas_->setAutoFillBackground(true);
    }
    QPalette palette = canvas_->palette();
    palette.setColor(QPalette::Window,
                     QColor(backColor & 0xFF, (backColor >> 8) & 0xFF, (backColor >> 16) & 0xFF));
    canvas_->setPalette(palette);
    // Into the view's window first, hidden: a window that moves between two widgets of one window
    // leaves the window's focus chain alone, while a move into another window walks all of it.
    if (target && canvas_->parentWidget() != target) {
        canvas_->hide();
        canvas_->setParent(target);
    }
    // Each window moves into the canvas just before it is created, so it arrives where its
    // stacking puts it and nothing has to be restacked (which walks every sibling).
    shown_ = true;

    // 4.
    for (CControl* frame : frames) {
        TakeHome(frame);
        frame->Attach(this);
        frame->Create(fontMode, foreColor, backColor);
    }

    // 5.
    hooks.PrepareValueLists(this);

    // 6.
    auto imageWaits = [this, &hooks](CControl* control) {
        const QString imageFile = control->ImageFile();
        for (CControl* item : files) {
            const QString fileName = item->FileName();
            if (item->FileMode() == 1 && !fileName.isEmpty() && fileName == imageFile &&
                !hooks.FileTransferDone(item))
                return true;
        }
        if (imageFile.startsWith(QLatin1Char('$'))) {
            const std::string inputName = imageFile.mid(1).toStdString();
            for (CControl* input : inputs)
                if (input->name == inputName) return true;
        }
        return false;
    };
    for (CControl* control : allVisible) {
        if (control->kind == kKindGrid || control->kind == kKindFrame) continue;
        control->Attach(this);
    }
    for (CControl* control : allVisible) {
        if (control->kind == kKindGrid || control->kind == kKindFrame) continue;
        TakeHome(control);
        if (control->kind == kKindImage && imageWaits(control)) continue;
        if (control->kind == kKindText && control->name == "ScanRepeat") {
            control->Close();
            continue;
        }
        control->Create(fontMode, foreColor, backColor);
        if (guiMode() == 4 && control->kind == kKindButton && control->props && control->props->hidden != 1 &&
            !paintLock_) {
            // Buttons paint in one go once the page is complete.
            paintLock_ = true;
            canvas_->setUpdatesEnabled(false);
        }
    }

    // 7.
    for (CControl* grid : grids) {
        TakeHome(grid);
        grid->Attach(this);
        grid->Create(fontMode, foreColor, backColor);
    }
    if (!hints.empty()) hooks.StartHints(this);
    for (CControl* holderControl : subPages) {
        holderControl->Attach(this);
        if (compare) continue;
        const std::string subName = holderControl->SubName();
        if (subName == "head") hooks.ShowBar(this, holderControl, 2);
        if (subName == "foot") hooks.ShowBar(this, holderControl, 3);
    }

    // 8.
    if (compare) compare->Attach(this);

    // 9.
    CControl* target9 = nullptr;
    if (tabOrder.empty()) {
        if (CPerix* device = devicePtr()) device->Ime_ChangeFocus(nullptr);
    } else {
        ChooseFocusTarget(false, &target9);
        if (target9) GiveFocus(target9);
    }

    // 10.
    for (CControl* item : files)
        if (item->FileMode() == 3) item->Attach(this);
    for (CControl* item : files) {
        const int mode = item->FileMode();
        if (mode == 2 || mode == 102) item->Attach(this);
    }

    // 11.
    hooks.ScriptPageLoad(true);
    if (ConfigSource* source = config()) {
        const std::string script = configText("ScriptFile");
        if (!script.empty()) {
            hooks.RunScriptFile(this, script);
            source->SetValue("ScriptFile", "");
        }
    }
    hooks.ScriptPageLoad(false);

    // 12.
    rememberedFocus_ = nullptr;
    const bool navigated = RunAction(nullptr, actionText, kEventLoad);
    navigatedOnLoad_ = navigated;
    if (Current() != this && navigated) {
        g_busy.store(wasBusy);
        return;
    }

    // 13.
    if (target9 && !Focusable(target9)) {
        CControl* again = nullptr;
        ChooseFocusTarget(true, &again);
        GiveFocus(rememberedFocus_ ? rememberedFocus_ : again);
    }

    // 14.
    if (!navigated)
        for (CControl* item : files) {
            const int mode = item->FileMode();
            if (mode == 1 || mode == 101) item->Attach(this);
        }

    // 15.
    if (paintLock_) {
        paintLock_ = false;
        canvas_->setUpdatesEnabled(true);
    }
    hooks.RepaintMainWindow();
    if (!navigated) {
        if (splash) splash->Attach(this);
        if (print) print->Attach(this);
    }

    // 16.
    HandToView(target);
    setCurrent(this);
    readyEvent.Set();

    // 17.
    if (kind != kDialog) {
        e.scanFormat = tovik::CopyText(configText("ScanFormat"), -1, kScanFormatBytes);
        hooks.ApplyScanFormat(e.scanFormat);
    }

    // 18. The step is taken once the page is on screen.
    if (e.focusStep != 0) {
        const bool forward = e.focusStep > 0;
        e.focusStep = 0;
        QPointer<QWidget> canvas = canvas_;
        QMetaObject::invokeMethod(
            canvas_.data(),
            [this, canvas, forward] {
                if (canvas && Current() == this) MoveFocus(forward ? VK_TAB : VK_UP, forward);
            },
            Qt::QueuedConnection);
    }

    // 19.
    hooks.DiscardQueuedKeys();
    g_busy.store(wasBusy);
}

void CTovikPage::HandToView(QWidget* target) {
    if (!canvas_) return;
    const int w = std::max(usedRight, target ? target->width() : 0);
    const int h = std::max(usedBottom, target ? target->height() : 0);
    canvas_->resize(w, h);
    const bool comesOnScreen = !canvas_->isVisible();
    PageHooks::Get().ShowInView(target, canvas_, usedBottom);
    if (comesOnScreen && canvas_->isVisible()) new CanvasShowing(canvas_);
    // Focus given while the canvas was still hidden takes effect now.
    if (CControl* focus = FocusedControl())
        if (QWidget* window = focus->GetHwnd())
            if (window->isVisible()) window->setFocus(Qt::OtherFocusReason);
}

// ---- A page under a centred dialog ----

void CTovikPage::Freeze() {
    if (frozen_) return;
    frozen_ = true;
    for (CControl* control : buttons) {
        ButtonFields* button = control->AsButton();
        if (!button) continue;
        frozenButtons_.push_back({control, control->actionText, button->url, button->buttonType});
        control->actionText.clear();
        button->url.clear();
        button->buttonType = 0;  // a type without an action
    }
    for (CControl* input : inputs) {
        input->Enable(false);
        dropSelection(input->GetHwnd());
    }
    for (CControl* control : allVisible)
        if (control->kind == kKindSelect) control->Enable(false);
}

void CTovikPage::Thaw() {
    if (!frozen_) return;
    frozen_ = false;
    for (const FrozenButton& saved : frozenButtons_) {
        if (std::find(buttons.begin(), buttons.end(), saved.button) == buttons.end()) continue;
        ButtonFields* button = saved.button->AsButton();
        saved.button->actionText = saved.actionText;
        button->url = saved.url;
        button->buttonType = saved.buttonType;
    }
    frozenButtons_.clear();
    for (CControl* control : allVisible)
        if (control->kind == kKindInput || control->kind == kKindSelect)
            control->Enable(!control->props || control->props->disabled != 1);
}

// ---- Image view ----

void CTovikPage::ShowImage(int index) {
    if (images.empty()) return;
    for (CControl* control : images)
        if (QWidget* window = control->GetHwnd()) window->hide();
    imageIndex = index;
    CControl* image = images[static_cast<std::size_t>(index)];
    QWidget* window = image->GetHwnd();
    if (!window) return;
    const QWidget* area = view ? view.data() : canvas_.data();
    const int scroll = canvas_ ? -canvas_->y() : 0;
    if (area) window->setGeometry(0, scroll, area->width(), area->height());
    window->raise();
    window->show();
}

void CTovikPage::ToggleImageView() {
    PageHooks& hooks = PageHooks::Get();
    if (!imageZoom) {
        if (images.empty()) return;
        imageZoom = true;
        focusControlBeforeZoom_ = FocusedControl();
        if (focusControlBeforeZoom_)
            if (QWidget* window = focusControlBeforeZoom_->GetHwnd()) window->hide();
        ShowImage(0);
        return;
    }
    imageZoom = false;
    for (CControl* control : allVisible) {
        if (control->kind == kKindImage) control->Close();
        if (control->props && control->props->hidden != 1) control->Create(fontMode, foreColor, backColor);
    }
    if (focusControlBeforeZoom_ && FocusedControl() == focusControlBeforeZoom_)
        GiveFocus(focusControlBeforeZoom_);
    focusControlBeforeZoom_ = nullptr;
    hooks.RepaintMainWindow();
}
