#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/preview.h"

class Document;
class ElidedLabel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// Beside the list: the selected entry's data, unpacked, as text, as a
// picture or as a hex dump. Entries above the load limit wait for a click.
class CPictureView;

class CPreviewPane : public QWidget {
public:
    CPreviewPane(Document& doc, QWidget* parent = nullptr);

    // How the pane gets an entry's unpacked data: the reader calls `shown`
    // once it has them (perhaps later, after work), or never. Without one the
    // pane reads them itself.
    using Shown = std::function<void(bool ok, std::vector<uint8_t>& data)>;
    using Reader = std::function<void(int index, Shown shown)>;
    void SetReader(Reader read) { reader = std::move(read); }

    // Shows the entry at this directory index; -1 (or no open archive) shows
    // nothing. An entry already shown with the same place and size is not
    // read again.
    void ShowEntry(int index);
    // With no entry to show: a caption and the figures of a folder or the
    // archive, `at` the caption's first character kept when it is cut.
    void ShowSummary(const QString& caption, int at, const QString& figures);
    // Reads and shows the entry even above the load limit.
    void LoadAnyway();
    // Forgets what was read: the next ShowEntry reads again, as after a
    // command that may have written new data of the same size in place.
    void Invalidate() { shownOffset = shownSize = -1; }

    PreviewKind Kind() const { return kind; }
    // What the pane shows: the text or hex dump, or the picture's size.
    QString ShownText() const;
    CPictureView* Picture() const { return picture; }
    QString Title() const;
    QPushButton* LoadButton() const { return loadButton; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Anyway: read again, and past the size that asks first.
    enum class Reading { IfChanged, Anyway };
    void Show(Reading reading);
    // The hex dump's font, as large as lets a whole row fit the pane.
    void FitHexFont();
    void ShowData(const QByteArray& data, const QString& name);
    void ShowPage(PreviewKind shown);

    Document& doc;
    Reader reader;
    int reads = 0;  // a read that ends after a newer one began is dropped
    int index = -1;
    // What the pane last read: an edit may put other data at the index.
    std::string shownName;
    int32_t shownOffset = -1;
    int32_t shownSize = -1;

    PreviewKind kind = PreviewKind::Empty;
    ElidedLabel* title = nullptr;
    QStackedWidget* pages = nullptr;
    QPlainTextEdit* text = nullptr;
    CPictureView* picture = nullptr;
    QLabel* tooLarge = nullptr;
    QLabel* summary = nullptr;
    QPushButton* loadButton = nullptr;
};
