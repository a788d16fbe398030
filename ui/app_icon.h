#pragma once

#include <QIcon>

// Arkvue's own icon, in every size the build draws.
QIcon AppIcon();
// The icon as SVG, for the desktop's registration of the file type.
QString AppIconSvgResource();
// The style's folder icon, made once: lists ask for it on every paint.
const QIcon& FolderIcon();
