#pragma once
// Posted and sent messages to a QObject, numbered as the main dialog's private messages.
//
// PostMessage queues a MessageEvent for the target's thread and returns at once.
// SendMessage calls the handler directly when the caller already runs on the target's thread;
// from any other thread it posts and waits for the handler's result. Waits are released when
// the target goes away without handling the message and, for good, by CancelPendingSends() at
// shutdown, so a worker never stays blocked on a window thread that has stopped.

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

enum : std::uint32_t {
    UM_STARTUP_STATUS = 0x1401,
    UM_SHOW_PAGE = 0x1402,
    UM_REQUEST_PAGE = 0x1403,
    UM_FILL_POOL = 0x1404,
    UM_SETTINGS = 0x1405,
    UM_ABOUT = 0x1406,
    UM_COMM_ERROR = 0x1407,
    UM_SHOW_COMBO_LIST = 0x1408,
    UM_HIDE_PICKERS = 0x1409,
    UM_SHOW_CHECK_LIST = 0x140A,
    UM_CLOSE_CHECK_LIST = 0x140B,
    UM_FORWARD_CHECK_LIST = 0x140C,
    UM_DELETE_OBJECT = 0x140E,
    UM_BUTTON_ACTION = 0x1410,
    UM_RUN_ACTION = 0x1411,
    UM_SCRIPT_CALLBACK = 0x1412,
    UM_SHOW_NOTICE_PAGE = 0x1413,
};

// Window messages that the shell posts to itself alongside the private ones.
enum : std::uint32_t {
    WM_CLOSE = 0x0010,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_TIMER = 0x0113,
};

using MessageHandler = std::function<LRESULT(std::uint32_t msg, WPARAM wParam, LPARAM lParam)>;

// Routes messages for `target` to `handler` until the target is destroyed or
// DetachMessageHandler is called. Must be called on the target's thread.
void AttachMessageHandler(QObject* target, MessageHandler handler);
void DetachMessageHandler(QObject* target);

// Returns false when the message could not be queued (no target, or shutdown has begun).
bool PostMessage(QObject* target, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Returns the handler's result. `delivered` (optional) tells whether a handler ran; the result
// is 0 when it did not (no handler, target gone, or shutdown).
LRESULT SendMessage(QObject* target, std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool* delivered = nullptr);

// Releases every waiting SendMessage with result 0 and makes later sends and posts fail at once;
// then calls every shutdown waker.
void CancelPendingSends();
// A waker ends a wait of another kind on the window thread (a posted request and an event), so
// that the thread that stops the program never joins a worker that waits on it. Called once, by
// CancelPendingSends, on its thread; never while it is being removed. Returns an id for removal.
int AddShutdownWaker(std::function<void()> wake);
void RemoveShutdownWaker(int id);
// Undoes CancelPendingSends (tests run several "lifetimes" in one process).
void ResetMessageShutdown();
bool MessageShutdownStarted();

}  // namespace platform
