/*
 * Holds the process-wide PageHooks set and the default bodies of its non-empty hooks. Get returns
 * the set stored by Install, or a function-local default instance while none is installed; both
 * pointers live in atomics, so reading and installing need no lock. The default hooks move Qt
 * widgets for the views, hand actions to pageaction, and reach the main window through
 * SharedData's instance with posted messages. OpenCachedPage builds its reader on first use from
 * the maker given to SetCachedPageOpener.
 */
#include "page/pagehooks.h"

#include <QDebug>
#include <QWidget>
#include <algorithm>

#include "page/cachedaddress.h"
#include "page/pageaction.h"
#include "page/shareddata.h"
#include "page/tovikpage_engine.h"
#include "platform/messages.h"

using namespace platform;
using namespace pageengine;

namespace {

PageHooks& defaultHooks() {
    static PageHooks hooks;
    return hooks;
}
std::atomic<PageHooks*> g_hooks{nullptr};
std::atomic<CachedPageOpenerMaker> g_openerMaker{nullptr};

}  // namespace

PageHooks& PageHooks::Get() {
    PageHooks* hooks = g_hooks.load();
    return hooks ? *hooks : defaultHooks();
}

void PageHooks::Install(PageHooks* hooks) {
    g_hooks.store(hooks);
}

void PageHooks::ShowInView(QWidget* target, QWidget* canvas, int) {
    if (!target || !canvas) return;
    canvas->setParent(target);
    canvas->move(0, 0);
    canvas->show();
}

void PageHooks::ScrollView(QWidget* target, int delta, bool toTop) {
    if (!target) return;
    auto* canvas = target->findChild<QWidget*>(QStringLiteral("TovikPageCanvas"), Qt::FindDirectChildrenOnly);
    if (!canvas) return;
    // The canvas may move up until its bottom meets the view's: a view 300 high with a canvas 500
    // high gives lowest -200, so y stays in [-200, 0]. A canvas no taller than the view gets
    // lowest 0 and does not scroll.
    const int lowest = std::min(0, target->height() - canvas->height());
    canvas->move(0, toTop ? 0 : std::clamp(canvas->y() - delta, lowest, 0));
}

void PageHooks::RepaintMainWindow() {
    SharedData* shared = SharedData::Instance();
    if (auto* window = qobject_cast<QWidget*>(shared ? shared->MainWindow() : nullptr)) window->update();
}

bool PageHooks::RunAction(CTovikPage* page, CControl* control, const std::string& text, int event) {
    return pageaction::RunActionText(page, control, text, event);
}

void PageHooks::StoreValues(CTovikPage* page) {
    pageaction::StoreValues(page);
}

std::string PageHooks::EvaluateTarget(CTovikPage* page, const std::string& expression) {
    if (expression.size() < 2 || expression.front() != '{' || expression.back() != '}') return expression;
    return pageaction::ResolveOnPage(page, std::string_view(expression).substr(1, expression.size() - 2));
}

void PageHooks::RequestPage(const std::string&) {
    SharedData* shared = SharedData::Instance();
    // The address argument is not used: lParam is the address of the engine's lastRequest text
    // itself, and that text is what the receiver reads.
    PostMessage(shared ? shared->MainWindow() : nullptr, UM_REQUEST_PAGE, 1,
                reinterpret_cast<LPARAM>(engine().lastRequest.data()));
}

void PageHooks::SetCachedPageOpener(CachedPageOpenerMaker maker) {
    g_openerMaker.store(maker);
}

void PageHooks::OpenCachedPage(const std::string& path) {
    Engine& e = engine();
    SharedData* shared = SharedData::Instance();
    QObject* mainWindow = shared ? shared->MainWindow() : nullptr;
    // The opener is made once, on the first cached page, and kept in the engine for later pages.
    if (!e.loader)
        if (CachedPageOpenerMaker maker = g_openerMaker.load()) e.loader = maker(mainWindow);
    if (e.loader) {
        e.loader->Open(path);
        return;
    }
    qWarning("cached page %s: no reader to open it", path.c_str());
    PostMessage(mainWindow, UM_COMM_ERROR, 0, static_cast<LPARAM>(cachedpage::kFileRead));
}

std::string PageHooks::ButtonKeyText(CControl* control) {
    const ButtonFields* button = control && control->kind == kKindButton ? control->AsButton() : nullptr;
    return button ? button->targetName : std::string();
}
