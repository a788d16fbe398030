/*
 * Builds the Properties dialog from an ArchiveFacts value: a form of selectable labels, one per
 * figure, each with an object name so it can be found by that name, and a single OK button that
 * accepts. The dialog is returned unshown, and the parent passed in becomes its parent.
 */
#include "ui/properties_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "ui/elided_label.h"
#include "ui/engine_text.h"

namespace {

// Grouped as the user's locale writes numbers: 1234567 becomes "1,234,567 bytes" in English.
QString Bytes(int64_t n) {
    return QStringLiteral("%1 bytes").arg(QLocale().toString(static_cast<qlonglong>(n)));
}

QString Local(const std::string& path) {
    return Utf8Text(path);
}

}  // namespace

QDialog* MakePropertiesDialog(const ArchiveFacts& facts, QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Properties"));
    KeepTitleWhole(dialog);
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    // Each value label is selectable with the mouse so it can be copied, and its object name is
    // the figure's key.
    auto add = [&](const char* name, const QString& label, const QString& value) {
        auto* field = new QLabel(value, dialog);
        field->setObjectName(QLatin1String(name));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, field);
    };
    add("path", QStringLiteral("Path:"), Local(facts.path));
    add("packed", QStringLiteral("Packed:"),
        facts.packedPath.empty() ? QStringLiteral("no")
                                 : QStringLiteral("yes, %1 (%2), unpacked to the path above")
                                       .arg(Local(facts.packedPath), Bytes(facts.packedLength)));
    add("length", QStringLiteral("File length:"), Bytes(facts.fileLength));
    add("entries", QStringLiteral("Entries:"), QLocale().toString(facts.entries));
    add("entryBytes", QStringLiteral("Bytes in entries:"), Bytes(facts.entryBytes));
    add("directoryBytes", QStringLiteral("Directory:"), Bytes(facts.directoryBytes));
    add("deadSpace", QStringLiteral("Dead space:"),
        QStringLiteral("%1 (%2% of the file)")
            .arg(Bytes(facts.deadSpace), QLocale().toString(facts.DeadShare(), 'f', 1)));
    add("rebuildFrees", QStringLiteral("A rebuild frees:"), Bytes(facts.rebuildFrees));
    add("readOnly", QStringLiteral("Read-only:"),
        facts.readOnly ? QStringLiteral("yes") : QStringLiteral("no"));
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}
