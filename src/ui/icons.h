#pragma once
// The main window's image list, drawn by the program itself so that it looks
// the same on every desktop and needs no icon theme. Indexes are those the
// commands and the link state use.

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "shell/main_state.h"

class QPainter;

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

// The picture of a link state in the status bar.
ImageIndex linkImage(LinkState state);

// One image of the list at `size` pixels square (16 is the list's own size).
QPixmap imageListPixmap(int index, int size = 16);

// The image as an icon with a 16- and a 32-pixel form.
QIcon imageListIcon(int index);

// The program's own picture: an engraved plate with a shaded disc in the
// sixteen grays the machine engraves. The About box shows it; it is the
// window's icon and, rendered by the build, the desktop's.
// Draws it into the square from (0, 0) to (72, 72).
void drawApplicationPicture(QPainter& p);
// The picture at `size` pixels square; needs no display.
QImage applicationImage(int size);
QIcon applicationIcon();

}  // namespace melotir
