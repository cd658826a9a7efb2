/*
 * Shows a page's options in a single-selection list and commits the page to the chosen option's
 * link. Attach collects the page's counter texts, Create resolves the look, fills one item per
 * option and writes the counters, and every change of current row or scroll position rewrites
 * those counters. Enter on release or a double click on the current option goes through
 * CommitEntry, which collects the menu values and then commits to LinkOf. Reset clears the options
 * and counters and empties the widget only on its own thread.
 */
#include "controls/controlselect.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>
#include <algorithm>

#include "controls/buttonhooks.h"
#include "controls/choicelists.h"
#include "controls/controltext.h"
#include "controls/focusframe.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"
#include "platform/messages.h"
#include "platform/virtualkeys.h"

namespace {

// Red sits in the low byte, then green, then blue, so 0x00FF0000 gives pure blue.
QColor colourOf(std::uint32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

CControlSelect::CControlSelect(QWidget* parent) : QListWidget(parent), CControl(kKindSelect, &record) {
    record.hwnd = this;
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Both links keep the page and option counters in step with the list as it moves.
    connect(this, &QListWidget::currentRowChanged, this, [this](int) { RefreshPageTexts(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { RefreshPageTexts(); });
    hide();
}

CControlSelect::~CControlSelect() {
    record.hwnd = nullptr;
}

void CControlSelect::Reset() {
    CControl::Reset();
    // The reader resets controls it takes on its own thread; Create fills the window again.
    if (QThread::currentThread() == thread()) {
        // The blocker stops clear() from emitting currentRowChanged, which would refresh the page
        // texts in the middle of the reset.
        const QSignalBlocker quiet(this);
        clear();
    }
    options.clear();
    optionCount = 0;
    visibleRows = 0;
    attribute = 0;
    secondAttribute = 0;
    mode = 0;
    column = 0;
    optionSource.clear();
    defaultLink.clear();
    pageTexts.clear();
}

CTovikPage* CControlSelect::OwnPage() const {
    // Falls back to the current page when the control is not attached to a Tovik page.
    if (auto* own = dynamic_cast<CTovikPage*>(page)) return own;
    return CTovikPage::Current();
}

std::string CControlSelect::WindowText() const {
    const int row = currentRow();
    // currentRow is -1 when nothing is chosen; a row with no option behind it gives an empty text
    // too.
    if (row < 0 || row >= static_cast<int>(options.size())) return {};
    const Option& option = options[static_cast<std::size_t>(row)];
    QString caption = option.caption;
    // When an option has parts, its own caption is ignored: parts "A" and "B" give "A B".
    if (!option.parts.empty()) {
        QStringList lines;
        for (const OptionPart& part : option.parts) lines << part.caption;
        caption = lines.join(QLatin1Char(' '));
    }
    return tovik::ToMultibyte(caption, 4096 * 2 + 1);
}

void CControlSelect::Attach(ControlPage* owner) {
    CControl::Attach(owner);
    // Cleared first so that attaching again does not collect the same texts twice; a null owner
    // leaves the list empty.
    pageTexts.clear();
    if (!owner) return;
    for (CControl* control : owner->Controls()) {
        if (control->kind != kKindText) continue;
        auto* text = dynamic_cast<CControlText*>(control);
        if (text && (text->valueText == kPageText || text->valueText == kOptionText))
            pageTexts.push_back(text);
    }
}

int CControlSelect::RowHeight() const {
    // Without the font engine the cell stays 8 by 16. The row is the taller of cell and font line,
    // so a 16 px cell with an 18 px font gives 18.
    perix::Size cell{8, 16};
    std::uint8_t rowGap = 0;
    if (CPerix* perix = ControlPerix()) perix->Font_GetRowSize(pageFontMode_, &cell, &rowGap);
    const QFontMetrics metrics(record.font ? record.font->qfont() : font());
    return std::max<int>(cell.cy, metrics.height());
}

int CControlSelect::LinesOf(const Option& option) const {
    return std::max<int>(1, static_cast<int>(option.parts.size()));
}

void CControlSelect::Fill() {
    // Signals stay blocked while items are replaced; Create refreshes the counters itself after
    // filling.
    const QSignalBlocker quiet(this);
    clear();
    const int rowHeight = RowHeight();
    // This cell starts at 0 by 0, so without the font engine the column width is 0 and GridFont
    // leaves the size alone.
    perix::Size cell{0, 0};
    std::uint8_t rowGap = 0;
    if (CPerix* perix = ControlPerix()) perix->Font_GetRowSize(pageFontMode_, &cell, &rowGap);
    const QFont grid = GridFont(record.font ? record.font->qfont() : font(), cell.cx);
    for (const Option& option : options) {
        QString caption = option.caption;
        if (!option.parts.empty()) {
            QStringList lines;
            for (const OptionPart& part : option.parts) lines << part.caption;
            // Each part takes its own line, and the item is that many rows tall: 3 parts at 18 px
            // give 54 px.
            caption = lines.join(QLatin1Char('\n'));
        }
        auto* item = new QListWidgetItem(caption, this);
        item->setFont(grid);
        item->setSizeHint(QSize(0, rowHeight * LinesOf(option)));
        // Unset colours leave the item to the list palette set in Create.
        if (option.foreColor != kColourUnset) item->setForeground(colourOf(option.foreColor));
        if (option.backColor != kColourUnset) item->setBackground(colourOf(option.backColor));
    }
    // After a fill the first option is always current, whatever was chosen before.
    if (count() > 0) setCurrentRow(0);
}

void CControlSelect::Create(std::uint8_t pageFontMode, std::uint32_t defaultFore, std::uint32_t defaultBack) {
    ResolveLook(pageFontMode, defaultFore, defaultBack);
    Fill();
    // The base and text colours come from the resolved paint colours; they are used wherever an
    // option sets no colour of its own.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colourOf(PaintBack()));
    colours.setColor(QPalette::Text, colourOf(PaintFore()));
    setPalette(colours);
    setFrameShape(QFrame::NoFrame);
    // While the list has the focus a frame in its text colour shows it, as on the other controls.
    setStyleSheet(QStringLiteral("QListWidget { border: none; }"
                                 "QListWidget:focus { border: %1px solid %2; }")
                      .arg(focusframe::Width(record.font ? record.font->qfont() : font()))
                      .arg(colourOf(PaintFore()).name()));
    // The counters are written last, once the items exist, so that they show the first option of
    // the total.
    CControl::Create(pageFontMode, defaultFore, defaultBack);
    RefreshPageTexts();
}

QFont CControlSelect::GridFont(const QFont& pageFont, int columnWidth) {
    QFont grid(pageFont);
    // A fixed-pitch page font keeps its face; only proportional faces are swapped.
    if (!QFontInfo(pageFont).fixedPitch()) {
        // The desktop's fixed-pitch face; a platform without one (offscreen) names its general
        // face there, so ask the font configuration, then take any fixed-pitch family there is.
        static const QString family = [] {
            const auto fixed = [](const QString& name) {
                QFont probe(name);
                probe.setStyleHint(QFont::Monospace);
                const QFontInfo info(probe);
                return info.fixedPitch() ? info.family() : QString();
            };
            for (const QString& name : {QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                                        QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono")})
                if (!fixed(name).isEmpty()) return fixed(name);
            // As a last resort every installed family is searched; if none is fixed pitch, only
            // the style hint and the fixed-pitch flag are set.
            const QFontDatabase database;
            for (const QString& name : database.families())
                if (database.isFixedPitch(name) && !fixed(name).isEmpty()) return fixed(name);
            return QString();
        }();
        if (!family.isEmpty()) grid.setFamily(family);
        grid.setStyleHint(QFont::Monospace);
        grid.setFixedPitch(true);
    }
    // With no column width the face is returned unsized.
    if (columnWidth <= 0) return grid;
    const auto advance = [&grid] { return QFontMetricsF(grid).horizontalAdvance(QLatin1Char('M')); };
    // Wider characters than a column shrink; narrower ones are widened, then spaced to the column.
    int pixels = QFontInfo(pageFont).pixelSize();
    // The max keeps the pixel size at 1 or more.
    grid.setPixelSize(std::max(1, pixels));
    while (pixels > 6 && advance() > columnWidth) grid.setPixelSize(--pixels);
    const qreal natural = advance();
    if (natural > 0 && natural < columnWidth)
        grid.setStretch(std::clamp(static_cast<int>(100 * columnWidth / natural), 100, 200));
    // Whatever gap is left after stretching becomes letter spacing, never negative: an advance of
    // 9.6 px in a 10 px column adds 0.4 px.
    grid.setLetterSpacing(QFont::AbsoluteSpacing, std::max<qreal>(0, columnWidth - advance()));
    return grid;
}

void CControlSelect::CalcSize(std::uint8_t pageFontMode, QSize* size) {
    if (!size) return;
    perix::Size cell{8, 16};
    std::uint8_t rowGap = 0;
    if (CPerix* perix = ControlPerix()) perix->Font_GetRowSize(pageFontMode, &cell, &rowGap);
    int lines = visibleRows;
    // Both 0 and 255 mean all options: options of 1, 3 and 1 parts give 5 lines. An empty list
    // still gets one row through the max below.
    if (lines == 255 || lines == 0) {
        lines = 0;
        for (const Option& option : options) lines += LinesOf(option);
    }
    // A width of 0 cells means 20 cells, so 8 px cells give 160 px.
    const int cells = record.widthCells ? record.widthCells : 20;
    *size = QSize(cells * cell.cx, std::max(1, lines) * RowHeight());
}

void CControlSelect::Close() {
    CControl::Close();
}

int CControlSelect::TopIndex() const {
    // With per-item scrolling the scroll bar value is the index of the top option.
    return verticalScrollBar() ? verticalScrollBar()->value() : 0;
}

void CControlSelect::RefreshPageTexts() {
    const int total = static_cast<int>(options.size());
    int pageNumber = 0, pages = 0;
    choicelists::SelectPages(total, visibleRows, TopIndex(), &pageNumber, &pages);
    for (CControl* control : pageTexts) {
        auto* text = dynamic_cast<CControlText*>(control);
        if (!text) continue;
        const bool pageText = text->valueText == kPageText;
        // The option counter is the current row counted from 1, or 0 of 0 when the list is empty:
        // the fifth of 12 options gives 5 and 12.
        const int row = currentRow();
        const std::string shown = pageText
                                      ? choicelists::CountText(pageNumber, pages, text->alignment)
                                      : choicelists::CountText(total ? row + 1 : 0, total, text->alignment);
        text->SetText(shown.c_str(), static_cast<long>(shown.size()));
        // A hidden text still gets its new value; it is only redrawn when visible.
        if (text->isVisible()) text->Refresh();
    }
}

std::string CControlSelect::LinkOf(int index) const {
    // Any negative index means the current option; an index outside the options or an empty link
    // gives the default link.
    if (index < 0) index = currentRow();
    if (index < 0 || index >= static_cast<int>(options.size())) return defaultLink;
    const std::string& link = options[static_cast<std::size_t>(index)].value;
    return link.empty() ? defaultLink : link;
}

void CControlSelect::CommitEntry(int index) {
    CTovikPage* owner = OwnPage();
    if (!owner) return;
    const std::string link = LinkOf(index);
    // The menu values are collected before the commit, in this order; without a page nothing
    // happens.
    ButtonHooks::Get().CollectMenuValues(owner);
    owner->Commit(link, 0);
}

void CControlSelect::HandlePageKey(std::uint32_t message, std::uint32_t key) {
    // Only the release of Enter commits; the press and all other keys are ignored.
    if (message == platform::WM_KEYUP && key == platform::VK_RETURN) CommitEntry(-1);
}

void CControlSelect::wheelEvent(QWheelEvent* event) {
    // The wheel is always accepted and moves one row per event, whatever the size of the turn.
    // Turning down moves to the next row, and the row is clamped at both ends.
    event->accept();
    const int turn = event->angleDelta().y();
    if (turn == 0 || count() == 0) return;
    const int row = std::clamp(currentRow() + (turn < 0 ? 1 : -1), 0, count() - 1);
    setCurrentRow(row);
    RefreshPageTexts();
}

void CControlSelect::mouseDoubleClickEvent(QMouseEvent* event) {
    const QListWidgetItem* under = itemAt(event->pos());
    // Only a left double click on the option that is already current commits; any other goes to
    // the list's usual handling.
    if (event->button() == Qt::LeftButton && under && row(under) == currentRow()) {
        event->accept();
        CommitEntry(-1);
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
}

void CControlSelect::mousePressEvent(QMouseEvent* event) {
    CTovikPage* owner = OwnPage();
    if (owner && owner->FocusedControl() != this) {
        // The generation is taken before the focus moves, so Live can tell whether this control
        // still stands for the same record afterwards. If it does not, the press is dropped.
        const std::uint32_t generation = Generation();
        owner->SetFocusTo(this);
        // The focus actions may have gone to another page.
        if (!CControl::Live(static_cast<CControl*>(this), generation)) return;
    }
    QListWidget::mousePressEvent(event);
}

void CControlSelect::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    if (CPerix* perix = ControlPerix()) {
        // The input method is told that a select control has taken the focus.
        _FocusData data;
        data.window = this;
        data.kind = kKindSelect;
        data.focused = 1;
        perix->Ime_ChangeFocus(&data);
    }
}
