#pragma once
// The small button that an input field or rich text box shows at its right edge: a file chooser
// ("..."), the camera, camera scanning, a link, or the date picker ("..."). It hands its result
// back to its owner.

#include <QDate>
#include <QPushButton>
#include <QString>
#include <functional>

class CControl;

class CButtonFunc : public QPushButton {
    Q_OBJECT
  public:
    enum Kind : int { kFile = 0, kCamera = 1, kScan = 2, kLink = 3, kDate = 4 };
    static constexpr int kBufferChars = 2048;  // 4096 bytes of wide characters
    static constexpr int kStripWidth = 30;
    static constexpr int kLinkStripWidth = 32;
    static constexpr const char* kCameraErrorTitle = "Camera Error";
    static constexpr const char* kCameraUnavailable =
        "The camera is not available on this device, or it could not be used.";

    explicit CButtonFunc(QWidget* parent = nullptr);

    // Makes the window, hidden and without text, in the owner's parent.
    void CreateFunc(CControl* owner, const QString& name);
    // Sets kind, look and position (from the owner's geometry) and shows or hides it.
    void SetFunc(int kind, bool show, const QString& initial);
    // Runs the action of the kind.
    void Click();

    CControl* owner = nullptr;
    int funcKind = kFile;
    QString buffer;
    // The owner's date format for the date picker (Qt's format letters); empty: "yyyy/MM/dd".
    QString dateFormat;
    // Receives the owner and the result after a successful action.
    std::function<void(CControl* owner, const QString& result)> onResult;

  private:
    void Place();
    void Deliver(const QString& result);
};
