/*
 * Builds icons from the program's compiled-in Qt resources, one image per pixel size. The folder
 * icon is kept in a function-local static, so it is loaded once and every later call returns the
 * same object.
 */
#include "ui/app_icon.h"

#include <QLatin1String>
#include <QSize>

QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/arkvue-%1.png").arg(size), QSize(size, size));
    return icon;
}

QString AppIconSvgResource() {
    return QStringLiteral(":/icons/arkvue.svg");
}

QIcon ShippedIcon(const char* name) {
    QIcon icon;
    for (const int size : {16, 22, 32}) {
        icon.addFile(QStringLiteral(":/icons/shipped/%1/%2.png").arg(size).arg(QLatin1String(name)),
                     QSize(size, size));
    }
    return icon;
}

const QIcon& FolderIcon() {
    static const QIcon icon = ShippedIcon("folder");
    return icon;
}
