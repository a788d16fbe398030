#include "ui/app_icon.h"

#include <QApplication>
#include <QStyle>

QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/arkvue-%1.png").arg(size), QSize(size, size));
    return icon;
}

QString AppIconSvgResource() {
    return QStringLiteral(":/icons/arkvue.svg");
}

const QIcon& FolderIcon() {
    static const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    return icon;
}
