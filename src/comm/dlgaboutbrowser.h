#pragma once
// The About box: the program's and the device library's versions.

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "comm/dlgbase.h"

namespace comm {

class CDlgAboutBrowser : public CTovikDialog {
    Q_OBJECT
  public:
    static constexpr const char* kReleaseDate = "2024/05/10";
    static constexpr const char* kInterfaceVersion = "0.5.15";

    // `libraryVersion` and `description` come from the device information record.
    CDlgAboutBrowser(const DialogContext& context, const QString& libraryVersion, const QString& description,
                     QWidget* parent = nullptr);

    QListWidget* list;
    QPlainTextEdit* detail;
    QPushButton* ok;

  protected:
    bool OnKey(std::uint32_t virtualKey, QWidget* focus) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void ShowDetail();
    QString description_;
    QPoint dragOffset_;
};

}  // namespace comm
