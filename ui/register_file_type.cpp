#include "ui/register_file_type.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "ui/app_icon.h"

namespace {

// The program the desktop is to start: the installed one when there is one,
// else this one.
QString RegisteredProgram() {
    const QString installed = QStringLiteral(ARKVUE_INSTALLED_PROGRAM);
    return QFileInfo(installed).isExecutable() ? installed
                                               : QCoreApplication::applicationFilePath();
}

#ifndef Q_OS_WIN
QByteArray Resource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The program as a desktop entry's Exec wants it: quoted, with the quoting's
// reserved characters escaped and '%' doubled (a field code otherwise), then
// the key file's own escapes.
QString DesktopExec(const QString& program) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
        if (c == u'%') quoted += c;
    }
    quoted += u'"';
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    quoted.replace(u'\n', QStringLiteral("\\n"));
    quoted.replace(u'\t', QStringLiteral("\\t"));
    return quoted.replace(u'\r', QStringLiteral("\\r"));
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
    const QString program = RegisteredProgram();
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
    classes.setValue("DEZID.Document/shell/extract/Default", "Extract Here");
    classes.setValue("DEZID.Document/shell/extract/command/Default",
                     "\"" + QDir::toNativeSeparators(program) + "\" --extract-here \"%1\"");
#else
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The package's own files: the desktop entry with this program in it.
    WriteBytes(data + "/mime/packages/arkvue.xml", Resource(":/desktop/arkvue-mime.xml"));
    QString entry = QString::fromUtf8(Resource(":/desktop/arkvue.desktop.in"));
    entry.replace(QStringLiteral("@ARKVUE_EXEC@"), DesktopExec(program));
    WriteBytes(data + "/applications/arkvue.desktop", entry.toUtf8());
    const QString icon = data + "/icons/hicolor/scalable/apps/arkvue.svg";
    QDir().mkpath(QFileInfo(icon).absolutePath());
    QFile::remove(icon);
    QFile::copy(AppIconSvgResource(), icon);
    RunIfPresent("update-mime-database", {data + "/mime"});
    RunIfPresent("update-desktop-database", {data + "/applications"});
#endif
}
