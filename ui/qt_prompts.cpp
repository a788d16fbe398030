/*
 * Carries out the document's Prompts with Qt's file dialogs and message boxes, parented to the
 * widget given by SetParent. Strings pass between std::string and QString through Utf8Text and
 * Utf8Bytes. Filters in the pipe-separated form are rewritten into Qt's. Each chooser returns
 * false and leaves `chosen` untouched when the user cancels, and each question maps Qt's button to
 * an Answer.
 */
#include "ui/qt_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include "ui/engine_text.h"

namespace {

// "Text|*.a;*.b|Text|*.*||" as Qt writes filters: "Text (*.a *.b);;Text (*.*)".
QString QtFilter(const std::string& filter) {
    // Splitting "Text|*.a;*.b|Text|*.*||" gives six parts; pairs at 0 and 2 become filters, and
    // the empty description at 4 ends the loop.
    const QStringList parts = QString::fromLatin1(filter.c_str()).split(QLatin1Char('|'));
    QStringList out;
    // An unpaired last part is skipped, because the loop needs both a description and its
    // patterns.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return out.join(QStringLiteral(";;"));
}

}  // namespace

bool QtPrompts::OpenFile(const std::string& initialFolder, const std::string& initialName,
                         const std::string& filter, std::string& chosen) {
    QString start = Utf8Text(initialName);
    if (!initialFolder.empty()) {
        // With a folder given, the folder and the file name part of initialName are joined as they
        // stand, with no separator added.
        start = Utf8Text(initialFolder) + QFileInfo(start).fileName();
    }
    const QString file = QFileDialog::getOpenFileName(parent, QString(), start, QtFilter(filter));
    // A cancelled dialog returns an empty name; `chosen` keeps its old value.
    if (file.isEmpty()) return false;
    chosen = Utf8Bytes(file);
    return true;
}

bool QtPrompts::OpenFiles(const std::string& filter, std::vector<std::string>& chosen) {
    const QStringList files =
        QFileDialog::getOpenFileNames(parent, QString(), QString(), QtFilter(filter));
    if (files.isEmpty()) return false;
    // The list is replaced only on success, so a cancel leaves the caller's earlier choice.
    chosen.clear();
    for (const QString& f : files) chosen.push_back(Utf8Bytes(f));
    return true;
}

bool QtPrompts::SaveFile(const std::string& title, const std::string& defaultExtension,
                         const std::string& filter, std::string& chosen) {
    QFileDialog dialog(parent, Utf8Text(title), QString(), QtFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(Utf8Text(defaultExtension));
    // Creating an archive empties a file of that name: ask first.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // A modal dialog rather than the static helper, so that the default suffix and the overwrite
    // question can be set.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    chosen = Utf8Bytes(dialog.selectedFiles().first());
    return true;
}

bool QtPrompts::ChooseFolder(const std::string& title, std::string& chosen) {
    const QString folder = QFileDialog::getExistingDirectory(
        parent, Utf8Text(title.empty() ? "Select a folder" : title));
    if (folder.isEmpty()) return false;
    chosen = Utf8Bytes(folder);
    return true;
}

Prompts::Answer QtPrompts::YesNo(const std::string& question) {
    return QMessageBox::question(parent, QStringLiteral("Arkvue"), Utf8Text(question),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
               ? Answer::Yes
               : Answer::No;
}

Prompts::Answer QtPrompts::YesNoCancel(const std::string& question) {
    switch (QMessageBox::question(parent, QStringLiteral("Arkvue"), Utf8Text(question),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            // Cancel, and closing the box with Escape, both give Cancel.
            return Answer::Cancel;
    }
}

Prompts::Answer QtPrompts::YesNoToAll(const std::string& question) {
    switch (QMessageBox::question(
        parent, QStringLiteral("Arkvue"), Utf8Text(question),
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll)) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::YesToAll:
            return Answer::YesToAll;
        case QMessageBox::NoToAll:
            return Answer::NoToAll;
        default:
            // Only No and a closed box reach this, so both count as No.
            return Answer::No;
    }
}

void QtPrompts::Tell(const std::string& title, const std::string& text) {
    // Shown with a warning icon; there is only OK, so there is no answer to return.
    QMessageBox::warning(parent, Utf8Text(title), Utf8Text(text));
}
