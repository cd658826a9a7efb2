#pragma once
// The control factory: one pool of ready-made controls per kind, so that a page is built without
// making windows. Pools are filled on the window thread; a reader on another thread that finds a
// pool empty asks the main dialog for a refill (UM_FILL_POOL) and waits for it.
//
// The factory owns every pooled control; a control handed out belongs to its page until it is
// released. Inputs and rich boxes are made per use and destroyed on release.

#include <QWidget>
#include <cstdint>
#include <functional>

#include "page/control.h"

class ControlFactory {
  public:
    // Makes one control of a kind; window controls become children of `parent` (hidden).
    using Creator = std::function<CControl*(QWidget* parent, int argument)>;
    // Unbinds a control's script wrapper before it is reset and pooled.
    using ScriptUnbinder = std::function<void(CControl*)>;

    static constexpr std::uint32_t kFillWaitMs = 8000;

    // How many controls a kind gets at start and at each refill; false for a kind outside the table.
    static bool Quantities(int kind, int* atStart, int* perRefill);

    // Kinds are made through creators registered before the first Fill (window thread).
    static void RegisterKind(int kind, Creator creator);
    static void SetScriptUnbinder(ScriptUnbinder unbinder);

    // Kind 0 creates the factory (remembering `parent`) and fills every pool with a start quantity;
    // any other kind adds its refill quantity. 0, or the kind number when it cannot be filled.
    // Window thread only. With `parent` null (a refill asked by another thread) the waiter is woken.
    static std::uint32_t Fill(QWidget* parent, int kind, int argument);
    // A cleared and reset control of the kind, or null (the caller reports 0x10330).
    static CControl* Acquire(int kind, int argument);
    // Gives a control back (or deletes a kind made per use); either way messages posted for it
    // before are stale from here on.
    static void Release(CControl* control);
    // Deletes every pooled control and the factory (window thread, before the parent window goes).
    static void Destroy();

    // Controls in the pool of a kind (tests and diagnostics).
    static int PoolSize(int kind);
    static bool Exists();
};
