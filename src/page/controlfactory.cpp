#include "page/controlfactory.h"

#include <QCoreApplication>
#include <QThread>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "page/pagehooks.h"
#include "page/shareddata.h"
#include "platform/autoresetevent.h"
#include "platform/messages.h"

namespace {

struct KindQuantity {
    int kind;
    int atStart;
    int perRefill;
};

// Start and refill quantities per kind; kinds 49..51 have pools that nothing fills.
constexpr KindQuantity kQuantities[] = {
    {kKindText, 100, 100},     {kKindButton, 32, 32}, {kKindInput, 0, 1},     {kKindSplash, 2, 2},
    {kKindSelect, 2, 2},       {kKindHint, 32, 32},   {kKindPrint, 2, 2},     {kKindSetting, 64, 64},
    {kKindMessage, 2, 2},      {kKindMenu, 2, 2},     {kKindFile, 32, 32},    {kKindImage, 32, 32},
    {kKindCompare, 2, 2},      {kKindSubPage, 4, 4},  {kKindDataSet, 10, 10}, {kKindComment, 10, 10},
    {kKindDataOperate, 0, 10}, {kKindGrid, 2, 2},     {kKindSql, 0, 1},       {kKind49, 0, 0},
    {kKind50, 0, 0},           {kKind51, 0, 0},       {kKindRadio, 32, 32},   {kKindCheckBox, 32, 32},
    {kKindComboBox, 32, 32},   {kKindRichBox, 0, 1},  {kKindFrame, 32, 32},
};

const KindQuantity* quantityOf(int kind) {
    for (const KindQuantity& q : kQuantities)
        if (q.kind == kind) return &q;
    return nullptr;
}

bool madePerUse(int kind) {
    return kind == kKindInput || kind == kKindRichBox;
}

// The creation argument a kind is made with: the input's 16 bits, the rich box's low byte.
int creationArgument(int kind, int argument) {
    if (kind == kKindInput) return argument & 0xFFFF;
    if (kind == kKindRichBox) return argument & 0xFF;
    return 0;
}

struct Factory {
    QWidget* parent = nullptr;
    platform::AutoResetEvent filled;
    int shutdownWaker = 0;  // ends a reader's wait for a refill when the program stops
    std::mutex mutex;       // guards the pools: the reader takes while the window thread refills
    std::map<int, std::deque<CControl*>> pools;
};

std::mutex g_factoryMutex;
std::unique_ptr<Factory> g_factory;
std::mutex g_registryMutex;
std::map<int, ControlFactory::Creator> g_creators;
ControlFactory::ScriptUnbinder g_unbinder;

Factory* factory() {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    return g_factory.get();
}

QObject* mainWindow() {
    SharedData* data = SharedData::Instance();
    return data ? data->MainWindow() : nullptr;
}

bool onWindowThread() {
    QObject* window = mainWindow();
    QThread* windowThread =
        window ? window->thread()
               : (QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    return windowThread == QThread::currentThread();
}

ControlFactory::Creator creatorOf(int kind) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_creators.find(kind);
    return it == g_creators.end() ? ControlFactory::Creator() : it->second;
}

// Adds `count` controls of a kind to its pool; false when a control could not be made.
bool addControls(Factory* f, int kind, int count, int argument) {
    if (count <= 0) return false;
    ControlFactory::Creator create = creatorOf(kind);
    if (!create) return false;
    for (int i = 0; i < count; ++i) {
        CControl* control = create(f->parent, creationArgument(kind, argument));
        if (!control) return false;
        Q_ASSERT(control->kind == kind);
        std::lock_guard<std::mutex> lock(f->mutex);
        f->pools[kind].push_back(control);
    }
    return true;
}

CControl* takeFirst(Factory* f, int kind) {
    std::lock_guard<std::mutex> lock(f->mutex);
    std::deque<CControl*>& pool = f->pools[kind];
    if (pool.empty()) return nullptr;
    CControl* control = pool.front();
    pool.pop_front();
    return control;
}

}  // namespace

bool ControlFactory::Quantities(int kind, int* atStart, int* perRefill) {
    const KindQuantity* q = quantityOf(kind);
    if (!q) return false;
    if (atStart) *atStart = q->atStart;
    if (perRefill) *perRefill = q->perRefill;
    return true;
}

void ControlFactory::RegisterKind(int kind, Creator creator) {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_creators[kind] = std::move(creator);
}

void ControlFactory::SetScriptUnbinder(ScriptUnbinder unbinder) {
    g_unbinder = std::move(unbinder);
}

std::uint32_t ControlFactory::Fill(QWidget* parent, int kind, int argument) {
    Q_ASSERT(onWindowThread());
    Factory* f = factory();
    std::uint32_t result = 0;
    if (kind == 0) {
        if (!f) {
            std::lock_guard<std::mutex> lock(g_factoryMutex);
            g_factory = std::make_unique<Factory>();
            g_factory->parent = parent;
            f = g_factory.get();
            // The window thread stops without serving refills: a reader waiting for one must not
            // hold up the join of its thread.
            f->shutdownWaker = platform::AddShutdownWaker([f] { f->filled.Set(); });
        }
        for (const KindQuantity& q : kQuantities) {
            if (q.atStart > 0 && !addControls(f, q.kind, q.atStart, 0)) {
                result = static_cast<std::uint32_t>(q.kind);
                break;
            }
        }
    } else {
        const KindQuantity* q = quantityOf(kind);
        if (!f || !q || !addControls(f, kind, q->perRefill, argument))
            result = static_cast<std::uint32_t>(kind);
    }
    // Another thread waits for this refill: wake it whatever the outcome, it looks at the pool.
    if (!parent && f) f->filled.Set();
    return result;
}

CControl* ControlFactory::Acquire(int kind, int argument) {
    Factory* f = factory();
    const KindQuantity* q = quantityOf(kind);
    if (!f || !q) return nullptr;

    CControl* control = takeFirst(f, kind);
    if (!control) {
        // A kind that nothing refills would only make the reader wait for nothing.
        if (q->perRefill == 0) return nullptr;
        if (onWindowThread()) {
            if (Fill(f->parent, kind, argument) != 0) return nullptr;
            control = takeFirst(f, kind);
        } else {
            QObject* target = mainWindow();
            if (!target ||
                !platform::PostMessage(target, platform::UM_FILL_POOL, static_cast<platform::WPARAM>(kind),
                                       static_cast<platform::LPARAM>(argument & 0xFFFF)))
                return nullptr;
            const std::uint32_t start = platform::TickCount();
            for (;;) {
                const std::uint32_t spent = platform::TickCount() - start;
                if (spent >= kFillWaitMs || !f->filled.Wait(kFillWaitMs - spent)) break;
                control = takeFirst(f, kind);
                if (control || platform::MessageShutdownStarted()) break;
                // A wake-up left over from an earlier refill: wait out the rest of the time.
            }
            if (!control) control = takeFirst(f, kind);
        }
        if (!control) return nullptr;
    }
    Q_ASSERT(control->kind == kind);
    control->ClearProps();
    control->Reset();
    control->Renew();
    return control;
}

void ControlFactory::Release(CControl* control) {
    if (!control) return;
    Factory* f = factory();
    const int kind = control->kind;
    if (!quantityOf(kind)) return;
    // Messages still on their way for the control's last page find nothing.
    control->Renew();
    if (g_unbinder) g_unbinder(control);
    PageHooks::Get().ReleaseScriptObject(control);
    control->Reset();
    control->page = nullptr;
    if (madePerUse(kind) || !f) {
        // A reader that gives up on a page releases its controls on the link's thread; a window
        // is then deleted by its own thread.
        QWidget* window = control->GetHwnd();
        if (window && !onWindowThread())
            window->deleteLater();
        else
            delete control;
        return;
    }
    std::lock_guard<std::mutex> lock(f->mutex);
    f->pools[kind].push_back(control);
}

void ControlFactory::Destroy() {
    std::unique_ptr<Factory> f;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        f = std::move(g_factory);
    }
    if (!f) return;
    platform::RemoveShutdownWaker(f->shutdownWaker);
    for (auto& [kind, pool] : f->pools) {
        for (CControl* control : pool) {
            Q_ASSERT(control->kind == kind);
            delete control;
        }
    }
}

int ControlFactory::PoolSize(int kind) {
    Factory* f = factory();
    if (!f) return 0;
    std::lock_guard<std::mutex> lock(f->mutex);
    auto it = f->pools.find(kind);
    return it == f->pools.end() ? 0 : static_cast<int>(it->second.size());
}

bool ControlFactory::Exists() {
    return factory() != nullptr;
}
