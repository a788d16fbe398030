#include "ui/register_file_type.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include "ui/app_icon.h"

namespace {

#ifndef Q_OS_WIN
bool WriteText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream(&file) << text;
    return true;
}

// Runs a desktop database tool when it is installed; they are optional.
void RunIfPresent(const QString& tool, const QStringList& args) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) return;
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
}
#endif

}  // namespace

void RegisterFileType() {
    const QString program = QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"),
                      QSettings::NativeFormat);
    for (const char* extension : {".big", ".abg", ".viv"}) {
        classes.setValue(QString::fromLatin1(extension) + "/Default", "DEZID.Document");
    }
    classes.setValue("DEZID.Document/Default", "BIG Archive");
    classes.setValue("DEZID.Document/DefaultIcon/Default",
                     "\"" + QDir::toNativeSeparators(program) + "\",0");
    classes.setValue("DEZID.Document/shell/open/command/Default",
                     "\"" + QDir::toNativeSeparators(program) + "\" \"%1\"");
#else
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    WriteText(data + "/mime/packages/arkvue.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-big-archive\">\n"
              "    <comment>BIG Archive</comment>\n"
              "    <icon name=\"arkvue\"/>\n"
              "    <glob pattern=\"*.big\"/>\n"
              "    <glob pattern=\"*.abg\"/>\n"
              "    <glob pattern=\"*.viv\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
    WriteText(data + "/applications/arkvue.desktop",
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Arkvue\n"
              "Comment=Editor for BIG archives\n"
              "Exec=\"" +
                  program +
                  "\" %f\n"
                  "Icon=arkvue\n"
                  "MimeType=application/x-big-archive;\n"
                  "Terminal=false\n"
                  "Categories=Utility;Archiving;\n");
    const QString icon = data + "/icons/hicolor/scalable/apps/arkvue.svg";
    QDir().mkpath(QFileInfo(icon).absolutePath());
    QFile::remove(icon);
    QFile::copy(AppIconSvgResource(), icon);
    RunIfPresent("update-mime-database", {data + "/mime"});
    RunIfPresent("update-desktop-database", {data + "/applications"});
#endif
}
