/*
 * Fills the control factory's table of kinds by giving each kind number a maker. A maker builds
 * its control either as a child widget of the parent the factory passes or as a plain object with
 * no window. Only the input and the rich box pass the factory's int argument on to their
 * constructors; every other maker drops it. RegisterControlKinds must run before the factory is
 * first asked for a control, so that each kind listed here already has its maker.
 */
#include "controls/controlkinds.h"

#include "controls/controlbutton.h"
#include "controls/controlcheckbox.h"
#include "controls/controlcombobox.h"
#include "controls/controlcomment.h"
#include "controls/controlcompare.h"
#include "controls/controldataoperate.h"
#include "controls/controldataset.h"
#include "controls/controlfile.h"
#include "controls/controlframe.h"
#include "controls/controlgrid.h"
#include "controls/controlhint.h"
#include "controls/controlimg.h"
#include "controls/controlinput.h"
#include "controls/controlmenu.h"
#include "controls/controlmessage.h"
#include "controls/controlprint.h"
#include "controls/controlradio.h"
#include "controls/controlrichbox.h"
#include "controls/controlselect.h"
#include "controls/controlsetting.h"
#include "controls/controlsplash.h"
#include "controls/controlsql.h"
#include "controls/controlsubxml.h"
#include "controls/controltext.h"
#include "page/controlfactory.h"

namespace {

template <typename T>
void window(int kind) {
    // Maker for a control with a window: the factory's parent becomes the widget's parent, and the
    // int argument is ignored.
    ControlFactory::RegisterKind(kind, [](QWidget* parent, int) -> CControl* { return new T(parent); });
}

template <typename T>
void plain(int kind) {
    // Maker for a control without a window of its own: both the parent and the argument are
    // ignored.
    ControlFactory::RegisterKind(kind, [](QWidget*, int) -> CControl* { return new T(); });
}

}  // namespace

void RegisterControlKinds() {
    window<CControlText>(kKindText);
    window<CControlButton>(kKindButton);
    // The input takes the argument as its `creation` value, which packs line count, alignment and
    // input type, so it needs its own maker instead of window<>.
    ControlFactory::RegisterKind(kKindInput, [](QWidget* parent, int argument) -> CControl* {
        return new CControlInput(parent, argument);
    });
    plain<CControlSplash>(kKindSplash);
    window<CControlSelect>(kKindSelect);
    plain<CControlHint>(kKindHint);
    plain<CControlPrint>(kKindPrint);
    plain<CControlSetting>(kKindSetting);
    plain<CControlMessage>(kKindMessage);
    plain<CControlMenu>(kKindMenu);
    plain<CControlFile>(kKindFile);
    window<CControlImg>(kKindImage);
    plain<CControlCompare>(kKindCompare);
    plain<CControlSubxml>(kKindSubPage);
    plain<CControlDataset>(kKindDataSet);
    window<CControlComment>(kKindComment);
    plain<CControlDataOperate>(kKindDataOperate);
    window<CControlGrid>(kKindGrid);
    plain<CControlSql>(kKindSql);
    window<CControlRadio>(kKindRadio);
    window<CControlCheckbox>(kKindCheckBox);
    window<CControlCombobox>(kKindComboBox);
    // The rich box also receives the factory's argument in its constructor, so it is registered by
    // hand like the input.
    ControlFactory::RegisterKind(kKindRichBox, [](QWidget* parent, int argument) -> CControl* {
        return new CControlRichbox(parent, argument);
    });
    window<CControlFrame>(kKindFrame);
}
