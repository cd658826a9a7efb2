#pragma once
// List selection of a page: a list of options, each with its own link, used as a menu that commits
// the page. Enter (on release) or a double click on the chosen option commits to its link, or to
// the default link when it has none. The page's "selectpage" and "selectoption" texts follow the
// list as it scrolls.

#include <QFont>
#include <QListWidget>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "page/control.h"

class CTovikPage;

class CControlSelect : public QListWidget, public CControl {
    Q_OBJECT
  public:
    static constexpr int kMaxOptions = 300;
    static constexpr int kMaxParts = 10;
    static constexpr const char* kPageText = "selectpage";
    static constexpr const char* kOptionText = "selectoption";

    struct OptionPart {
        std::uint8_t attribute = 0;
        std::uint32_t foreColor = kColourUnset;
        std::uint32_t backColor = kColourUnset;
        QString caption;
        std::string text;
    };
    struct Option {
        std::uint8_t attribute = 0;
        std::uint32_t foreColor = kColourUnset;
        std::uint32_t backColor = kColourUnset;
        std::string value;  // the option's link
        QString caption;
        std::uint8_t attributes[2] = {};  // the first becomes the part count
        std::string text;
        std::vector<OptionPart> parts;
    };

    explicit CControlSelect(QWidget* parent);
    ~CControlSelect() override;

    void Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) override;
    void CalcSize(std::uint8_t pageFontMode, QSize* size) override;
    void Close() override;
    // Collects the page texts.
    void Attach(ControlPage* page) override;
    void Reset() override;
    int OptionCount() const override { return optionCount; }
    // The chosen option's caption (its lines joined by blanks).
    std::string WindowText() const override;

    // Commits the page to option `index` (-1: the current one): the menu values first, then the
    // option's link or the default link.
    void CommitEntry(int index);
    // The link a commit of option `index` (-1: current) goes to.
    std::string LinkOf(int index) const;
    // Writes page and option numbers into the page texts.
    void RefreshPageTexts();
    // Keys the page hands over: Enter on release commits.
    void HandlePageKey(std::uint32_t message, std::uint32_t key);
    // The top option shown.
    int TopIndex() const;
    // The face options are drawn in: fixed-pitch, each character one column of the cell grid wide
    // (`columnWidth` pixels), so that options padded with blanks line up in columns as on the
    // terminal; a fixed-pitch page font keeps its face.
    static QFont GridFont(const QFont& pageFont, int columnWidth);

    ControlProps record;
    std::vector<Option> options;
    int optionCount = 0;
    std::uint8_t visibleRows = 0;
    std::uint8_t attribute = 0;
    std::uint8_t secondAttribute = 0;
    std::uint8_t mode = 0;
    std::uint8_t column = 0;
    std::string optionSource;          // "file:" from its second character on: options from a data file
    std::string defaultLink;           // used when the chosen option's link is empty
    std::vector<CControl*> pageTexts;  // the page's "selectpage" and "selectoption" texts

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A click gives the page's focus here first, so that Enter acts on this list.
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    CTovikPage* OwnPage() const;
    int RowHeight() const;
    int LinesOf(const Option& option) const;
    void Fill();
};
