#include "ui/app_icon.h"

QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/arkvue-%1.png").arg(size), QSize(size, size));
    return icon;
}

QString AppIconSvgResource() {
    return QStringLiteral(":/icons/arkvue.svg");
}
