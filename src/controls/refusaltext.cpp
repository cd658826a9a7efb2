#include "controls/refusaltext.h"

#include "controls/controlinput.h"
#include "page/control.h"

namespace refusaltext {

namespace {

QString trimmed(QString text) {
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text.trimmed();
}

QString characters(const CControlInput& input) {
    const auto& c = input.charClasses;
    if (c[inputrules::kAny]) return QStringLiteral("any characters");
    QStringList kinds;
    if (c[inputrules::kDigits]) kinds << QStringLiteral("digits");
    if (c[inputrules::kAscii]) kinds << QStringLiteral("Latin letters and signs");
    if (c[inputrules::kKatakana]) kinds << QStringLiteral("half-width katakana");
    if (kinds.isEmpty()) return QStringLiteral("scans only");
    return kinds.join(QStringLiteral(" and ")) + QStringLiteral(" only");
}

}  // namespace

QString Label(const CControl* control) {
    if (!control) return {};
    const ControlProps* own = control->props;
    const ControlPage* page = control->page;
    if (own && page) {
        const CControl* best = nullptr;
        for (const CControl* other : page->Controls()) {
            if (other->kind != kKindText || !other->props || other->props->hidden == 1) continue;
            if (other->props->row != own->row || other->props->col >= own->col) continue;
            if (!best || other->props->col > best->props->col) best = other;
        }
        if (best) {
            const QString text = trimmed(QString::fromStdString(best->WindowText()));
            if (!text.isEmpty()) return text;
        }
    }
    const QString caption = trimmed(QString::fromStdString(control->CaptionText()));
    if (!caption.isEmpty()) return caption;
    return QString::fromStdString(control->name);
}

QString ForInput(const CControlInput& input) {
    using Refusal = CControlInput::Refusal;
    const QString label = Label(&input);
    switch (input.LastRefusal()) {
        case Refusal::kEmpty:
            if (input.minLength > 1)
                return QStringLiteral("%1 is required: at least %2 characters")
                    .arg(label)
                    .arg(input.minLength);
            return QStringLiteral("%1 is required").arg(label);
        case Refusal::kShort:
            return QStringLiteral("%1: at least %2 characters").arg(label).arg(input.minLength);
        case Refusal::kLong:
            return QStringLiteral("%1: at most %2 characters").arg(label).arg(input.maxLength);
        case Refusal::kClass:
            return QStringLiteral("%1 takes %2").arg(label, characters(input));
        case Refusal::kRange:
            if (!input.minValue.isEmpty() && !input.maxValue.isEmpty())
                return QStringLiteral("%1: from %2 to %3").arg(label, input.minValue, input.maxValue);
            if (!input.minValue.isEmpty()) return QStringLiteral("%1: %2 or more").arg(label, input.minValue);
            return QStringLiteral("%1: up to %2").arg(label, input.maxValue);
        case Refusal::kCheckDigit:
            return QStringLiteral("%1: the check digit is wrong").arg(label);
        case Refusal::kDate:
            return QStringLiteral("%1: a real date, written %2")
                .arg(label, QString::fromLatin1(inputrules::DatePicture(input.DateType())));
        case Refusal::kFlagged:
        case Refusal::kNone:
            break;
    }
    return QStringLiteral("%1: the entry was refused").arg(label);
}

QString ForGroup(const CControl* box, int minimum) {
    return QStringLiteral("%1: check at least %2").arg(Label(box)).arg(minimum);
}

QString ForScan(const CControl* taker) {
    if (!taker) return QStringLiteral("Scan refused: this page takes no scans");
    return QStringLiteral("Scan refused: scans go to %1").arg(Label(taker));
}

}  // namespace refusaltext
