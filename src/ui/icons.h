#pragma once
// The main window's image list, drawn by the program itself so that it looks
// the same on every desktop and needs no icon theme. Indexes are those the
// commands and the link state use.

#include <QIcon>
#include <QPixmap>

namespace melotir {

enum ImageIndex : int {
    ImageOpen = 0,          // open folder
    ImageToneControl = 1,   // tone sliders
    ImageToneFromFile = 2,  // tone sheet
    ImageConvert = 3,       // printer
    ImageContinue = 4,      // continue sending
    ImagePause = 5,         // pause sending
    ImageBreak = 6,         // red circle with a white cross
    ImageLinkIdle = 7,      // gray cable plug
    ImageLinkSending = 8,   // plug, green corner
    ImageLinkWait = 9,      // plug, red corner
    ImageLinkErrorAfterSend = 10,  // plug, green corner, red frame
    ImageLinkError = 11,    // plug, red corner, red frame
    ImageSdFolder = 12,     // folder marked SD
    ImageCount = 13
};

// One image of the list at `size` pixels square (16 is the list's own size).
QPixmap imageListPixmap(int index, int size = 16);

// The image as an icon with a 16- and a 32-pixel form.
QIcon imageListIcon(int index);

}  // namespace melotir
