// Prints the cell grid that the PC device measures with the installed fonts, for comparing
// platforms: every language, both size sets, every page mode and font index.

#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "perix/pc/cperix_pc.h"

// For each language, a fresh device initialises its fonts on one window. For each size set and for
// pages 1 to 8, one line is printed with the row cell size and the sizes of font indexes 1 to 60.
// A failed font initialisation ends the program with 1.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    QWidget window;
    const struct {
        const char* name;
        perix::Language language;
    } languages[] = {{"japanese", perix::Language::Japanese},
                     {"chinese", perix::Language::Chinese},
                     {"other", perix::Language::Other}};
    for (const auto& language : languages) {
        CPerix_PC device;
        device.SetLanguage(language.language);
        if (device.Font_Init(&window) != 0) return 1;
        for (int set : {1, 2}) {
            device.Font_SizeRenew(set, &window);
            for (int p = 1; p <= 8; ++p) {
                perix::Size row;
                device.Font_GetRowSize(static_cast<std::uint8_t>(p), &row, nullptr);
                std::printf("%s set %d page %d cell %dx%d fonts", language.name, set, p, row.cx, row.cy);
                for (int k = 1; k <= 60; ++k) {
                    // They start at zero, so a call that leaves them untouched prints 0x0 rather
                    // than leftover values.
                    std::uint16_t width = 0, height = 0;
                    device.Font_GetGUIParam(static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(k),
                                            GUI_TEXT, nullptr, nullptr, nullptr, &height, &width);
                    std::printf(" %ux%u", width, height);
                }
                std::printf("\n");
            }
        }
        device.Font_Uninit();
    }
    return 0;
}
