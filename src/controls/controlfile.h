#pragma once
// File transfer of a page: download, upload, copy or move as the page record gives it. The
// transfers are not built yet.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "page/control.h"

class CControlFile : public CControl {
  public:
    static constexpr std::size_t kFirstTextBytes = 100;
    static constexpr std::size_t kFileNameChars = 100;
    static constexpr std::size_t kSourceBytes = 4096;
    static constexpr std::size_t kLocalPathChars = 260;

    CControlFile();

    void Reset() override;
    int FileMode() const override { return mode; }
    QString FileName() const override { return fileName; }

    void* scriptWrapper = nullptr;
    void* finishTarget = nullptr;
    std::string finishFunction;
    std::uint8_t mode = 0;  // 1 download, 101 FTP download, 2 and 102 upload, else copy or move
    std::uint8_t option = 0;
    std::string firstText;
    QString fileName;
    std::string source;
    QString localPath;
    CControl* linkedInput = nullptr;
    std::vector<CControl*> pageImages;
    std::vector<CControl*> pageButtons;
};
