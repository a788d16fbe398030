/*
 * Shows the selected entry beside the list in a stack of five pages: blank, text or hex, picture,
 * too large, and summary. ShowEntry and LoadAnyway go through Show. Show skips an entry whose
 * name, offset and size match the last one read, shows a click-to-load page above the load limit,
 * and otherwise gets the bytes from the reader or from the document. The bytes come back through a
 * callback tagged with a read counter, so only the newest read reaches ShowData. ShowData lets
 * preview::Inspect choose the kind and fills the page, and ShowPage switches to it. The hex dump's
 * font is refitted to the width on each resize.
 */
#include "ui/preview_pane.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "document/document.h"
#include "ui/elided_label.h"
#include "ui/engine_text.h"
#include "ui/picture_view.h"

namespace {

// Page order in the stack.
enum Page { kBlankPage, kTextPage, kPicturePage, kLargePage, kSummaryPage };

// The hex dump's font is never smaller: the pane is never narrower than
// a row of it.
constexpr qreal kSmallestHexSize = 6;

// A row: offset, 16 bytes in two groups, the text column between bars.
QString HexRow() {
    // Zeros stand in for a full hex row, 78 characters, and in a fixed-width font every row of
    // that length has the same width.
    return QString(preview::kHexRowLength, QLatin1Char('0'));
}

QString EntryName(const EntryInfo& e) {
    return EntryText(e.name);
}

}  // namespace

// Pages must be added in the Page enum's order, because ShowPage selects them by those indices.
CPreviewPane::CPreviewPane(Document& archive, QWidget* parent) : QWidget(parent), doc(archive) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    title = new ElidedLabel(this);
    layout->addWidget(title);

    pages = new QStackedWidget(this);
    pages->addWidget(new QWidget(pages));

    text = new QPlainTextEdit(pages);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    pages->addWidget(text);
    QFont smallest = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    smallest.setPointSizeF(kSmallestHexSize);
    // Minimum width is one hex row at the smallest font size, plus the document margin and frame
    // on both sides and a scroll bar, so FitHexFont always has a size that fits.
    setMinimumWidth(
        static_cast<int>(std::ceil(QFontMetricsF(smallest).horizontalAdvance(HexRow()) +
                                   2 * (text->document()->documentMargin() + text->frameWidth()) +
                                   style()->pixelMetric(QStyle::PM_ScrollBarExtent))));

    picture = new CPictureView(pages);
    pages->addWidget(picture);

    auto* large = new QWidget(pages);
    auto* largeLayout = new QVBoxLayout(large);
    tooLarge = new QLabel(large);
    tooLarge->setWordWrap(true);
    // A long name without spaces can't wrap: it is cut rather than widening.
    tooLarge->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    loadButton = new QPushButton(QStringLiteral("Load anyway"), large);
    connect(loadButton, &QPushButton::clicked, this, &CPreviewPane::LoadAnyway);
    largeLayout->addWidget(tooLarge);
    largeLayout->addWidget(loadButton, 0, Qt::AlignLeft);
    largeLayout->addStretch();
    pages->addWidget(large);

    summary = new QLabel(pages);
    summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    summary->setWordWrap(true);
    summary->setMargin(6);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pages->addWidget(summary);

    layout->addWidget(pages);
    ShowPage(PreviewKind::Empty);
}

void CPreviewPane::ShowEntry(int entryIndex) {
    index = entryIndex;
    Show(Reading::IfChanged);
}

void CPreviewPane::ShowSummary(const QString& caption, int at, const QString& figures) {
    // Going through the invalid-index path first forgets the last entry and drops any read still
    // pending; the caption and figures written after it would otherwise be cleared.
    ShowEntry(-1);
    title->SetFullText(caption, at);
    summary->setText(figures);
    ShowPage(PreviewKind::Summary);
}

void CPreviewPane::LoadAnyway() {
    Show(Reading::Anyway);
}

void CPreviewPane::Show(Reading reading) {
    const bool force = reading == Reading::Anyway;
    const bool valid = doc.IsOpen() && index >= 0 && index < doc.EntryCount();
    // An index of -1, one past the end, or no open archive all show the blank page.
    if (!valid) {
        shownName.clear();
        // Resetting the last-read place makes the next valid entry be read even if it matches, and
        // bumping reads makes any pending callback stale.
        shownOffset = shownSize = -1;
        ++reads;
        title->SetFullText(QString());
        ShowPage(PreviewKind::Empty);
        return;
    }
    const EntryInfo e = doc.Entry(index);
    // Unless forced, an entry with the same name, offset and size is not read again, so
    // reselecting it costs nothing.
    if (!force && e.name == shownName && e.offset == shownOffset && e.size == shownSize) return;
    shownName = e.name;
    shownOffset = e.offset;
    shownSize = e.size;

    const QLocale locale;
    // For a compressed entry the unpacked size counts: packed 1,000 and unpacked 5,000 shows
    // "5,000 bytes, compressed" and is tested against the limit as 5,000.
    const int32_t length = e.unpackedSize > 0 ? e.unpackedSize : e.size;
    // Cut in its folders, never in the file's own name.
    const QString name = EntryName(e);
    title->SetFullText(QStringLiteral("%1 (%2 bytes%3)")
                           .arg(name, locale.toString(length),
                                e.unpackedSize > 0 ? QStringLiteral(", compressed") : QString()),
                       static_cast<int>(name.lastIndexOf(QLatin1Char('\\')) + 1));
    // The counter moves before the limit check, so a read still pending for an earlier entry is
    // dropped even when this one only shows the too-large page.
    const int read = ++reads;
    if (!force && length > preview::kLoadLimit) {
        tooLarge->setText(
            QStringLiteral("%1 holds %2 bytes.").arg(EntryName(e), locale.toString(length)));
        ShowPage(PreviewKind::TooLarge);
        return;
    }
    // Until the data arrive (a large entry is read as work) the page is blank.
    ShowPage(PreviewKind::Empty);
    // A failure has written its line to the output pane.
    Shown shown = [this, read, name = EntryName(e)](bool ok, std::vector<uint8_t>& bytes) {
        // A read that finishes after a newer one began is ignored.
        if (read != reads) return;
        const QByteArray got = ok ? QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<qsizetype>(bytes.size()))
                                  : QByteArray();
        bytes = std::vector<uint8_t>();  // a large entry is not held twice
        ShowData(got, name);
    };
    // The reader may call back later, after work, or never; until then the blank page stays.
    if (reader) return reader(index, std::move(shown));
    std::vector<uint8_t> bytes;
    // Without a reader the read happens here and the result is shown at once.
    const bool ok = doc.ReadEntryContents(index, bytes).Ok();
    shown(ok, bytes);
}

void CPreviewPane::ShowData(const QByteArray& bytes, const QString& name) {
    // The widget is filled before ShowPage, which clears only the pages it is not switching to.
    const preview::Preview shown = preview::Inspect(bytes, name);
    const PreviewKind chosen = shown.kind;
    switch (chosen) {
        case PreviewKind::Text:
            text->setPlainText(preview::DecodeText(bytes));
            break;
        case PreviewKind::Picture:
            picture->SetPicture(shown.image, shown.format);
            break;
        case PreviewKind::Hex:
            // A picture of a kind that is not drawn says what it is first.
            text->setPlainText(
                (shown.note.isEmpty() ? QString() : shown.note + QStringLiteral("\n\n")) +
                preview::HexDump(bytes));
            break;
        default:
            break;
    }
    ShowPage(chosen);
}

void CPreviewPane::ShowPage(PreviewKind shown) {
    kind = shown;
    // Pages not shown are cleared, so an old dump or picture is not held while another kind is up.
    if (shown != PreviewKind::Text && shown != PreviewKind::Hex) text->clear();
    if (shown != PreviewKind::Picture) picture->Clear();
    if (shown == PreviewKind::Hex)
        FitHexFont();
    else
        text->setFont(QFont());
    switch (shown) {
        case PreviewKind::Text:
        case PreviewKind::Hex:
            pages->setCurrentIndex(kTextPage);
            break;
        case PreviewKind::Picture:
            pages->setCurrentIndex(kPicturePage);
            break;
        case PreviewKind::TooLarge:
            pages->setCurrentIndex(kLargePage);
            break;
        case PreviewKind::Summary:
            pages->setCurrentIndex(kSummaryPage);
            break;
        default:
            pages->setCurrentIndex(kBlankPage);
            break;
    }
}

QString CPreviewPane::ShownText() const {
    switch (kind) {
        case PreviewKind::Text:
        case PreviewKind::Hex:
            return text->toPlainText();
        case PreviewKind::Picture:
            // The picture's size is written with no spaces, such as "256x128".
            return QStringLiteral("%1x%2")
                .arg(picture->Picture().width())
                .arg(picture->Picture().height());
        case PreviewKind::TooLarge:
            return tooLarge->text();
        case PreviewKind::Summary:
            return summary->text();
        default:
            return {};
    }
}

void CPreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the hex dump depends on the pane's width.
    if (kind == PreviewKind::Hex) FitHexFont();
}

void CPreviewPane::FitHexFont() {
    const QString kRow = HexRow();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const qreal room = text->viewport()->width() - 2 * text->document()->documentMargin();
    // A font given in pixels has no point size of its own until resolved.
    for (qreal size = QFontInfo(font).pointSizeF();; size -= 0.5) {
        font.setPointSizeF(std::max(size, kSmallestHexSize));
        // The size test ends the loop at 6 pt even if the row still doesn't fit, so it cannot run
        // forever.
        if (size <= kSmallestHexSize || QFontMetricsF(font).horizontalAdvance(kRow) <= room) break;
    }
    // Each drag of the splitter comes here: the dump is laid out again only
    // for another font.
    if (text->font() != font) text->setFont(font);
}

QString CPreviewPane::Title() const {
    return title->FullText();
}
