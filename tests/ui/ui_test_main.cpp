// Runs the window tests on Qt's offscreen platform, with the settings and
// the desktop's data folder in temporary folders: the user's own profile is
// never read or written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <filesystem>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);

    TempDir profile;
    const std::filesystem::path settings = profile.Path() / "settings";
    const std::filesystem::path data = profile.Path() / "data";
    const std::filesystem::path runtime = profile.Path() / "runtime";
    for (const auto& folder : {settings, data, runtime}) std::filesystem::create_directory(folder);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.string()));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
    QCoreApplication::setOrganizationName(QStringLiteral("Morvanholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Arkvue"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(settings.string()));

    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
