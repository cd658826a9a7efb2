#pragma once
// Timers addressed by number, as a window's timers are: setting an id that runs replaces it.
// Timers fire on the thread that owns the TimerSet's parent object.

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

namespace platform {

class TimerSet : public QObject {
    Q_OBJECT
  public:
    using Callback = std::function<void(unsigned id)>;

    explicit TimerSet(Callback callback, QObject* parent = nullptr);

    void SetTimer(unsigned id, int intervalMs);
    bool KillTimer(unsigned id);  // false when no timer had that id
    bool IsActive(unsigned id) const;
    void KillAll();

  private:
    Callback callback_;
    std::map<unsigned, QTimer*> timers_;
};

}  // namespace platform
