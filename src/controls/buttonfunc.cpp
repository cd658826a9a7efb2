/*
 * Implements a small push button that sits on or beside a page control and runs a helper for it: a
 * file chooser, a date picker, a page link, a camera capture or a camera scan. CreateFunc ties it
 * to its owner control and the owner's parent window. SetFunc picks the kind, icon and starting
 * text and places the button. A click runs the kind's dialog through ButtonHooks or the owner's
 * device and hands the resulting string to onResult.
 */
#include "controls/buttonfunc.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>
#include <vector>

#include "controls/buttonhooks.h"
#include "page/configsource.h"
#include "page/control.h"
#include "page/shareddata.h"
#include "page/texthelpers.h"
#include "page/tovikpage.h"

namespace {

// The default data folder: the cache folder of the shared data.
QString dataFolder() {
    SharedData* shared = SharedData::Instance();
    // Without shared data the user's home folder is used.
    return shared ? QString::fromStdString(shared->CacheFolder()) : QDir::homePath();
}

// Small drawn icons: a camera (kind 1 and the link's icon) and a barcode (kind 2).
QIcon makeIcon(int kind) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    if (kind == CButtonFunc::kScan) {
        // Draws seven bars at x 3, 5 … 15; bars 0, 3 and 6 are 2 pixels wide, the rest 1.
        for (int x = 3, i = 0; x < 17; x += 2, ++i) p.fillRect(x, 4, i % 3 == 0 ? 2 : 1, 12, Qt::black);
    } else {
        p.setBrush(Qt::darkGray);
        p.drawRect(2, 6, 16, 11);
        p.drawRect(7, 3, 6, 3);
        p.setBrush(Qt::white);
        p.drawEllipse(QPoint(10, 11), 3, 3);
    }
    return QIcon(pixmap);
}

// Busy state 2 while a camera session runs: clicks of page buttons are dropped meanwhile.
class BusyWhile {
  public:
    BusyWhile() {
        if (SharedData* shared = SharedData::Instance()) shared->SetBusyState(2);
    }
    ~BusyWhile() {
        // Runs on every exit from the session's scope, including the early return when a scan
        // yields no code.
        if (SharedData* shared = SharedData::Instance()) shared->SetBusyState(0);
    }
};

}  // namespace

CButtonFunc::CButtonFunc(QWidget* parent) : QPushButton(parent) {
    // The button takes no focus, so a click leaves keyboard focus where Click puts it, on the
    // owner.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, [this] { Click(); });
    hide();
}

void CButtonFunc::CreateFunc(CControl* ownerControl, const QString& name) {
    owner = ownerControl;
    QWidget* ownerWindow = owner ? owner->GetHwnd() : nullptr;
    // Place copies the owner's geometry, which is in its parent's coordinates, so the button must
    // share that parent.
    if (ownerWindow && ownerWindow->parentWidget()) setParent(ownerWindow->parentWidget());
    setObjectName(name);
    setText(QString());
    hide();
}

void CButtonFunc::Place() {
    QWidget* ownerWindow = owner ? owner->GetHwnd() : nullptr;
    if (!ownerWindow) return;
    const QRect o = ownerWindow->geometry();
    switch (funcKind) {
        case kCamera:
            // The camera kind covers the whole owner except its first pixel column.
            setGeometry(o.x() + 1, o.y(), std::max(0, o.width() - 1), o.height());
            break;
        case kLink:
            // right() is the last pixel column, so for x 10 and width 100 the strip ends at column
            // 109, flush with the owner's right edge.
            setGeometry(o.right() + 1 - kLinkStripWidth, o.y(), kLinkStripWidth, o.height());
            break;
        default:
            setGeometry(o.right() + 1 - kStripWidth, o.y(), kStripWidth, o.height());
            break;
    }
}

void CButtonFunc::SetFunc(int kind, bool visible, const QString& initial) {
    funcKind = kind;
    buffer = initial.left(kBufferChars - 1);
    if (kind == kFile || kind == kDate) {
        setIcon(QIcon());
        setText(QStringLiteral("..."));
    } else {
        setText(QString());
        setIcon(makeIcon(kind == kScan ? kScan : kCamera));
    }
    Place();
    if (visible) {
        show();
        raise();
    } else {
        hide();
    }
}

void CButtonFunc::Deliver(const QString& result) {
    if (onResult) onResult(owner, result);
}

void CButtonFunc::Click() {
    auto* page = owner ? dynamic_cast<CTovikPage*>(owner->page) : nullptr;
    // Without a page from the owner the current page is used, and focus moves to the owner before
    // any dialog opens.
    if (!page) page = CTovikPage::Current();
    if (page && owner) page->SetFocusTo(owner);
    ButtonHooks& hooks = ButtonHooks::Get();
    switch (funcKind) {
        case kFile: {
            // The stored path starts the chooser only while it still exists; a cancelled chooser
            // changes nothing.
            const QString folder = !buffer.isEmpty() && QFileInfo::exists(buffer) ? buffer : dataFolder();
            QString path;
            if (!hooks.ChooseFile(window(), folder, &path)) return;
            buffer = path.left(kBufferChars - 1);
            Deliver(buffer);
            return;
        }
        case kDate: {
            const QString format = dateFormat.isEmpty() ? QStringLiteral("yyyy/MM/dd") : dateFormat;
            QDate initial;
            // Text that does not parse leaves an invalid date, which is passed to the picker as it
            // is.
            if (owner) initial = QDate::fromString(QString::fromStdString(owner->WindowText()), format);
            // A two-digit year is this century's (Qt reads it as 19YY).
            if (initial.isValid() && !format.contains(QLatin1String("yyyy")) &&
                format.contains(QLatin1String("yy")))
                initial = initial.addYears(100);
            QDate picked;
            if (!hooks.PickDate(window(), initial, &picked)) return;
            Deliver(picked.toString(format));
            return;
        }
        case kLink:
            if (page) {
                // Menu values are collected before Goto leaves the page.
                hooks.CollectMenuValues(page);
                page->Goto(tovik::ToMultibyte(buffer, CTovikPage::kAddressBytes));
            }
            return;
        case kCamera:
        case kScan: {
            CPerix* device = ControlPerix();
            bool done = false;
            QString result;
            {
                BusyWhile busy;
                if (device && funcKind == kCamera) {
                    const QString path =
                        !buffer.isEmpty() && QFileInfo::exists(buffer) ? buffer : dataFolder();
                    // No parent window: the library's own box would stand beside ours.
                    done = device->Hard_StartCamera(nullptr, nullptr, path.toUtf8().constData()) == 0;
                    result = path;
                } else if (device) {
                    ConfigSource* config = ControlConfig();
                    int index = 0;
                    // The last camera index used is read here and, after a successful scan,
                    // written back.
                    const std::string stored = config ? config->Value("CameraIndex") : std::string();
                    if (IsSetValue(stored)) index = std::atoi(stored.c_str());
                    // The text buffer holds twice kBufferChars bytes, and its last byte is forced
                    // to zero after the call so the text ends there whatever the device wrote.
                    std::vector<char> text(static_cast<std::size_t>(kBufferChars) * 2, '\0');
                    done = device->Hard_StartCameraScan(nullptr, nullptr, text.data(), &index) == 0;
                    text.back() = '\0';
                    if (done) {
                        if (config) config->SetValue("CameraIndex", std::to_string(index));
                        result = tovik::ToWide(std::string_view(text.data()), kBufferChars);
                        done = !result.isEmpty();
                        if (!done) return;  // the session ended without a code: nothing to say
                    }
                }
            }
            // Both a missing device and a nonzero start result end here.
            if (!done) {
                hooks.ShowMessage(QString::fromLatin1(kCameraErrorTitle),
                                  QString::fromLatin1(kCameraUnavailable));
                return;
            }
            Deliver(result);
            return;
        }
        default:
            return;
    }
}
