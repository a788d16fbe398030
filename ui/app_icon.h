#pragma once

#include <QIcon>

// Arkvue's own icon, in every size the build draws.
QIcon AppIcon();
// The icon as SVG, for the desktop's registration of the file type.
QString AppIconSvgResource();
// One of the icons the program carries (ui/icons), by its theme name.
QIcon ShippedIcon(const char* name);
// The folder icon, made once: lists ask for it on every paint.
const QIcon& FolderIcon();
