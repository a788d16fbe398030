#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>
#include <memory>

#include "codec/codec10fb.h"
#include "document/archive_facts.h"
#include "tests/ui/ui_fixture.h"
#include "ui/elided_label.h"
#include "ui/picture_view.h"
#include "ui/preview.h"
#include "ui/preview_pane.h"
#include "ui/properties_dialog.h"

// The panes around the list: the filter field, the preview and the
// Properties dialog.

namespace {

using Names = std::vector<std::string>;

std::vector<uint8_t> Packed(std::vector<uint8_t> bytes) {
    EXPECT_TRUE(Compress10FB(bytes));
    return bytes;
}

std::vector<uint8_t> ImageBytes(const char* format, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return {encoded.begin(), encoded.end()};
}

QByteArray Q(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QString Field(QDialog& dialog, const char* name) {
    auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
    return label != nullptr ? label->text() : QStringLiteral("<missing>");
}

}  // namespace

TEST_F(WindowTest, FilterNarrowsTheRowsAndCommandsActOnTheVisibleOnes) {
    Open(WriteArchive("filter.big", {{"Data\\Art\\one.tga", Bytes("1")},
                                     {"data\\ini\\two.ini", Bytes("2")},
                                     {"sound\\three.wav", Bytes("3")},
                                     {"ART.txt", Bytes("4")}}));
    EXPECT_FALSE(Frame().FilterField()->isVisibleTo(&Frame()));
    List()->selectAll();
    Frame().Action(ID_VIEW_FILTER)->trigger();
    EXPECT_TRUE(Frame().FilterField()->isVisibleTo(&Frame()));

    QTest::keyClicks(Frame().FilterField(), QStringLiteral("aRt"));
    EXPECT_EQ(Rows(), (Names{"Data\\Art\\one.tga", "ART.txt"}));
    EXPECT_EQ(SelectedRows(), (Names{"Data\\Art\\one.tga", "ART.txt"}));
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 4");
    EXPECT_EQ(Frame().ShownCountText(), "Shown: 2");

    // Every row was selected before the filter; only the visible ones go.
    prompts.answers.push_back(Prompts::Answer::Yes);
    Run(ID_EDIT_DELETE);
    EXPECT_EQ(prompts.asked, (Names{"YesNoCancel Are you sure you want to delete 2 entries?"}));
    EXPECT_EQ(Lines().back(), "Finished - successfully deleted 2 of 2 files");
    EXPECT_TRUE(Rows().empty());  // the filter stays after the command
    EXPECT_EQ(Frame().EntryCountText(), "Entries: 2");
    EXPECT_EQ(Frame().ShownCountText(), "Shown: 0");

    QTest::keyClick(Frame().FilterField(), Qt::Key_Escape);
    EXPECT_FALSE(Frame().FilterField()->isVisibleTo(&Frame()));
    EXPECT_TRUE(Frame().FilterField()->text().isEmpty());
    EXPECT_EQ(Rows(), (Names{"data\\ini\\two.ini", "sound\\three.wav"}));
    EXPECT_EQ(Frame().ShownCountText(), "");

    // A text outside Windows-1252 can't be part of any name.
    Frame().ShowFilter();
    Frame().FilterField()->setText(QStringLiteral("\u4e2d"));
    EXPECT_TRUE(Rows().empty());
}

TEST(Preview, ChoosesTextPictureOrHex) {
    EXPECT_EQ(preview::Choose(QByteArray(), "a.ini"), PreviewKind::Empty);
    EXPECT_EQ(preview::Choose("[General]\r\nName=Tank\r\n\tSpeed=3\r\n", "a.ini"),
              PreviewKind::Text);
    EXPECT_EQ(preview::Choose("caf\xc3\xa9 cr\xe8me", "a.str"), PreviewKind::Text);
    QImage image;
    EXPECT_EQ(preview::Choose(Q(ImageBytes("PNG", 3, 2)), "noext", &image), PreviewKind::Picture);
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(preview::Choose(Q(ImageBytes("BMP", 5, 4)), "b.bmp", &image), PreviewKind::Picture);
    EXPECT_EQ(image.size(), QSize(5, 4));
    // TGA has no signature at its start: its extension tells (with the image
    // format plugins, which take files with the TGA 2.0 footer).
    if (QImageReader::supportedImageFormats().contains("tga")) {
        QByteArray tga("\0\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x03\0\x18\0", 18);
        tga += QByteArray(4 * 3 * 3, '\x7f');
        tga += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
        EXPECT_EQ(preview::Choose(tga, "art\\unit.tga", &image), PreviewKind::Picture);
        EXPECT_EQ(image.size(), QSize(4, 3));
    }
    // One NUL, or more than 5 in 100 control bytes, make it binary.
    EXPECT_EQ(preview::Choose(QByteArray("text with a\0NUL", 15), "a.txt"), PreviewKind::Hex);
    QByteArray mostly(100, 'a');
    for (int i = 0; i < 5; ++i) mostly[i] = '\x01';
    EXPECT_EQ(preview::Choose(mostly, "m"), PreviewKind::Text);
    mostly[5] = '\x02';
    EXPECT_EQ(preview::Choose(mostly, "m"), PreviewKind::Hex);
    // A damaged picture is no picture.
    QByteArray png = Q(ImageBytes("PNG", 3, 2));
    png.truncate(20);
    EXPECT_EQ(preview::Choose(png, "a.png"), PreviewKind::Hex);

    EXPECT_EQ(preview::DecodeText("caf\xc3\xa9"), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(preview::DecodeText("caf\xe9 5\x80"), QStringLiteral("caf\u00e9 5\u20ac"));
}

// A DDS file of 32-bit pixels (A8R8G8B8), or of another four-character code.
QByteArray Dds(int width, int height, const std::vector<uint32_t>& pixels, const char* code = "") {
    QByteArray b(128, '\0');
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    b.replace(0, 4, "DDS ");
    put(4, 124);
    put(12, static_cast<uint32_t>(height));
    put(16, static_cast<uint32_t>(width));
    put(76, 32);
    if (*code != '\0') {
        put(80, 0x4);
        b.replace(84, 4, code);
    } else {
        put(80, 0x41);
        put(88, 32);
        put(92, 0xFF0000), put(96, 0xFF00), put(100, 0xFF), put(104, 0xFF000000);
    }
    for (const uint32_t p : pixels) {
        const char bytes[4] = {static_cast<char>(p), static_cast<char>(p >> 8),
                               static_cast<char>(p >> 16), static_cast<char>(p >> 24)};
        b.append(bytes, 4);
    }
    return b;
}

// A caption too long for its pane loses the middle of its folders, never
// the file's own name; narrower than the name, the name loses its middle.
TEST(Preview, CaptionsKeepTheFileName) {
    const QString folders = QStringLiteral("Data\\Art\\Textures\\Units\\Vehicles\\Heavy\\");
    const QString file = QStringLiteral("tank_body_damaged.dds (1,024 bytes)");
    QWidget pane;
    pane.resize(2000, 40);
    pane.show();
    ElidedLabel& label = *new ElidedLabel(&pane);
    label.SetFullText(folders + file, static_cast<int>(folders.size()));
    label.show();
    const QFontMetrics metrics = label.fontMetrics();
    label.resize(
        metrics.horizontalAdvance(file) + metrics.horizontalAdvance(QStringLiteral("Data\\…\\")),
        20);
    EXPECT_TRUE(label.text().endsWith(file)) << label.text().toStdString();
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("D")));
    label.resize(metrics.horizontalAdvance(file) / 2, 20);
    EXPECT_FALSE(label.text().contains(QStringLiteral("Data")));
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    label.resize(metrics.horizontalAdvance(folders + file) + 10, 20);
    EXPECT_EQ(label.text(), folders + file);
    EXPECT_EQ(label.toolTip(), folders + file);
}

TEST(Preview, DdsPicturesShowAtEachZoomOverACheckerboard) {
    const QByteArray dds = Dds(2, 2, {0xFFFF0000, 0x00000000, 0x8000FF00, 0xFF0000FF});
    const preview::Preview shown = preview::Inspect(dds, "art\\tank.dds");
    ASSERT_EQ(shown.kind, PreviewKind::Picture);
    EXPECT_EQ(shown.format, "DDS RGBA 32-bit");
    EXPECT_EQ(shown.image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(shown.image.pixel(1, 1), 0xFF0000FFu);

    CPictureView view;
    view.resize(300, 200);
    view.SetPicture(shown.image, shown.format);
    EXPECT_EQ(view.Info(), "2 x 2, DDS RGBA 32-bit");
    // A small picture fits by the largest whole factor, its pixels sharp.
    const QSize room = view.findChild<QScrollArea*>()->viewport()->size();
    const int fit = std::max(1, std::min(room.width() / 2, room.height() / 2));
    EXPECT_EQ(view.DrawnSize(), QSize(2, 2) * fit);
    const QImage fitted = view.findChild<QLabel*>(QStringLiteral("canvas"))->pixmap().toImage();
    ASSERT_EQ(fitted.size(), QSize(2, 2) * fit);
    EXPECT_EQ(fitted.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(fitted.pixel(fit - 1, fit - 1), 0xFFFF0000u);
    EXPECT_EQ(fitted.pixel(2 * fit - 1, 2 * fit - 1), 0xFF0000FFu);
    const struct {
        CPictureView::Zoom zoom;
        int scale;
    } kZooms[] = {{CPictureView::Zoom::Actual, 1},
                  {CPictureView::Zoom::Double, 2},
                  {CPictureView::Zoom::Quadruple, 4}};
    for (const auto& z : kZooms) {
        view.ZoomBox()->setCurrentIndex(static_cast<int>(z.zoom));
        EXPECT_EQ(view.CurrentZoom(), z.zoom);
        EXPECT_EQ(view.DrawnSize(), QSize(2, 2) * z.scale);
    }
    // Where the picture is transparent the checkerboard shows; opaque pixels
    // stay as they are.
    const QImage drawn = view.findChild<QLabel*>(QStringLiteral("canvas"))->pixmap().toImage();
    ASSERT_EQ(drawn.size(), QSize(8, 8));
    EXPECT_EQ(drawn.pixel(0, 0), 0xFFFF0000u);
    const QRgb under = drawn.pixel(5, 1);
    EXPECT_TRUE(under == 0xFFFFFFFFu || under == 0xFFCCCCCCu) << std::hex << under;

    // A large picture fits the pane, keeping its proportions.
    view.SetZoom(CPictureView::Zoom::Fit);
    view.show();
    QImage large(3000, 1500, QImage::Format_ARGB32);
    large.fill(Qt::blue);
    view.SetPicture(large, QStringLiteral("PNG"));
    const QSize shrunk = view.DrawnSize();
    const QWidget* pane = view.findChild<QScrollArea*>()->viewport();
    EXPECT_LE(shrunk.width(), pane->width());
    EXPECT_LE(shrunk.height(), pane->height());
    EXPECT_GT(shrunk.width(), 100);
    EXPECT_NEAR(shrunk.width(), 2 * shrunk.height(), 2);

    // A kind the reader does not draw says what it is above the hex dump.
    const preview::Preview other =
        preview::Inspect(Dds(4, 4, {}, "ATI2") + QByteArray(16, 'x'), "n.dds");
    EXPECT_EQ(other.kind, PreviewKind::Hex);
    EXPECT_EQ(other.note, "DDS with format ATI2, which is not previewed");
}

TEST(Preview, HexDumpLinesAndLimit) {
    EXPECT_EQ(preview::HexDump("KEY=1\n").toStdString(),
              "00000000  4b 45 59 3d 31 0a                                 |KEY=1.|\n");
    QByteArray seventeen;
    for (int i = 0; i < 17; ++i) seventeen += static_cast<char>(0x70 + i);
    EXPECT_EQ(preview::HexDump(seventeen).toStdString(),
              "00000000  70 71 72 73 74 75 76 77  78 79 7a 7b 7c 7d 7e 7f  |pqrstuvwxyz{|}~.|\n"
              "00000010  80                                                |.|\n");
    EXPECT_EQ(preview::HexDump(seventeen).indexOf(QLatin1Char('\n')), preview::kHexRowLength);
    const QString big = preview::HexDump(QByteArray(preview::kHexLimit + 10, '\0'));
    EXPECT_EQ(big.count(QLatin1Char('\n')), preview::kHexLimit / 16 + 1);
    EXPECT_TRUE(big.endsWith(QStringLiteral("... 10 more bytes\n")));
}

TEST_F(WindowTest, PreviewShowsTheSelectedEntryUnpacked) {
    // No 10FB stream declares more than 16 MB: only plain entries get that big.
    const std::vector<uint8_t> zeros(static_cast<size_t>(preview::kLoadLimit) + 1, 0);
    Open(WriteArchive("preview.big",
                      {{"a.ini", Packed(Bytes("[Unit]\nName=Tank\n[Unit]\nName=Tank\n"))},
                       {"b.png", ImageBytes("PNG", 7, 3)},
                       {"c.bin", {0x00, 0x01, 0xFF}},
                       {"huge.dat", zeros}}));
    CPreviewPane* pane = Frame().Preview();
    EXPECT_EQ(pane->Kind(), PreviewKind::Summary);

    Select({"a.ini"});
    EXPECT_EQ(pane->Kind(), PreviewKind::Text);
    EXPECT_EQ(pane->ShownText().toStdString(), "[Unit]\nName=Tank\n[Unit]\nName=Tank\n");
    Select({"b.png"});
    EXPECT_EQ(pane->Kind(), PreviewKind::Picture);
    EXPECT_EQ(pane->ShownText().toStdString(), "7x3");
    Select({"c.bin"});
    EXPECT_EQ(pane->Kind(), PreviewKind::Hex);
    EXPECT_EQ(pane->ShownText().left(18).toStdString(), "00000000  00 01 ff");

    Select({"huge.dat"});
    EXPECT_EQ(pane->Kind(), PreviewKind::TooLarge);
    QLocale locale;
    EXPECT_EQ(
        pane->ShownText(),
        QStringLiteral("huge.dat holds %1 bytes.").arg(locale.toString(preview::kLoadLimit + 1)));
    pane->LoadButton()->click();
    // So large an entry is read as work: the window stays free meanwhile.
    EXPECT_TRUE(Frame().Busy());
    WaitForWork();
    EXPECT_EQ(pane->Kind(), PreviewKind::Hex);
    EXPECT_TRUE(pane->ShownText().startsWith(QStringLiteral("00000000  00 00")));

    // A command that changes the entry shows it again, also when the new data
    // have the size and the place of the old; closing the archive empties it.
    Select({"c.bin"});
    const std::string replacement = WriteFile("c.bin", "now text");
    prompts.fileLists.push_back({replacement});
    prompts.answers.push_back(Prompts::Answer::Yes);
    Run(ID_EDIT_IMPORT);
    EXPECT_EQ(pane->Kind(), PreviewKind::Text);
    EXPECT_EQ(pane->ShownText().toStdString(), "now text");
    prompts.fileLists.push_back({WriteFile("c.bin", "NOW TEXT")});
    prompts.answers.push_back(Prompts::Answer::Yes);
    Run(ID_EDIT_IMPORT);
    EXPECT_EQ(pane->ShownText().toStdString(), "NOW TEXT");
    Run(ID_FILE_CLOSE);
    EXPECT_EQ(pane->Kind(), PreviewKind::Empty);
}

TEST_F(WindowTest, PropertiesGiveTheFiguresAndTheDeadSpace) {
    QLocale::setDefault(QLocale::c());
    // Directory 16 + 2 x 10 + 3 = 39 bytes; a: 48..58, b: 80..100, length 120.
    const std::string path = dir.File("dead.big");
    WriteBytes(path, LayoutArchive({{"a", 48, std::vector<uint8_t>(10, 'A')},
                                    {"b", 80, std::vector<uint8_t>(20, 'B')}},
                                   120, 0xEE));
    Open(path);
    const ArchiveFacts facts = Doc().Archive().Describe();
    EXPECT_EQ(facts.fileLength, 120);
    EXPECT_EQ(facts.entries, 2);
    EXPECT_EQ(facts.entryBytes, 30);
    EXPECT_EQ(facts.directoryBytes, 39);
    // The padded directory (48 bytes) counts as used: a rebuild pads it too.
    EXPECT_EQ(facts.deadSpace, 120 - 48 - 30);
    EXPECT_TRUE(facts.packedPath.empty());

    std::unique_ptr<QDialog> dialog(MakePropertiesDialog(facts, &Frame()));
    EXPECT_EQ(Field(*dialog, "path").toStdString(), path);
    EXPECT_EQ(Field(*dialog, "packed"), "no");
    EXPECT_EQ(Field(*dialog, "length"), "120 bytes");
    EXPECT_EQ(Field(*dialog, "entries"), "2");
    EXPECT_EQ(Field(*dialog, "entryBytes"), "30 bytes");
    EXPECT_EQ(Field(*dialog, "directoryBytes"), "39 bytes");
    EXPECT_EQ(Field(*dialog, "deadSpace"), "42 bytes (35.0% of the file)");
    // Of those, the rebuild keeps 6 to start b on 16 bytes.
    EXPECT_EQ(Field(*dialog, "rebuildFrees"), "36 bytes");
    EXPECT_EQ(Field(*dialog, "readOnly"), "no");

    // The rebuild keeps only the alignment of the data to 16 bytes.
    Run(ID_FILE_REBUILD);
    const ArchiveFacts rebuilt = Doc().Archive().Describe();
    EXPECT_EQ(rebuilt.fileLength, 84);
    EXPECT_EQ(rebuilt.deadSpace, 64 - 58);
    EXPECT_EQ(rebuilt.rebuildFrees, 0);
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Rebuilt; 36 bytes freed");

    // Nothing open: all zero.
    Run(ID_FILE_CLOSE);
    EXPECT_EQ(Doc().Archive().Describe().fileLength, 0);
    QLocale::setDefault(QLocale::system());
}

// The Filename column takes what the value columns leave, a value column is
// never narrower than its widest value (whatever a setting said), and the
// preview keeps its place and width, summing up the folder when no entry is
// chosen; a hex row fits it whole.
TEST_F(WindowTest, TheListUsesTheRoomAndThePreviewKeepsItsPlace) {
    QLocale::setDefault(QLocale::c());
    Frame().resize(1366, 768);
    Frame().show();
    std::vector<uint8_t> binary(300);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<uint8_t>(i);
    Open(WriteArchive("room.big", {{"art\\" + std::string(120, 'n') + ".tga", Bytes("1")},
                                   {"art\\b.bin", Packed(binary)},
                                   {"b.ini", Bytes("[b]")}}));
    QHeaderView* header = List()->horizontalHeader();
    std::vector<int> whole;
    for (int column = 1; column < 4; ++column) whole.push_back(List()->columnWidth(column));
    auto used = [&] {
        int sum = 0;
        for (int column = 0; column < 4; ++column) sum += List()->columnWidth(column);
        return sum;
    };
    PumpEvents();
    CPreviewPane* pane = Frame().Preview();
    // Nothing selected: the archive's figures, in the place an entry takes.
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->Kind(), PreviewKind::Summary);
    EXPECT_EQ(pane->Title(), "room.big");
    const QString stored = QString::number(1 + Packed(binary).size() + 3);
    EXPECT_EQ(pane->ShownText(), "Entries: 3\nStored: " + stored +
                                     " bytes\nUnpacked: 304 bytes\nCompressed: 1 entries "
                                     "(33%)\nA rebuild of the archive frees 0 bytes");
    EXPECT_EQ(used(), List()->viewport()->width());
    for (int column = 1; column < 4; ++column)
        EXPECT_GE(List()->columnWidth(column), header->sectionSizeHint(column)) << column;
    const int given = pane->width();
    const int listWidth = List()->width();

    for (const std::vector<std::string>& chosen :
         std::vector<std::vector<std::string>>{{"b.ini"}, {}, {"b.ini"}}) {
        Select(chosen);
        PumpEvents();
        EXPECT_TRUE(pane->isVisible());
        EXPECT_EQ(pane->width(), given);
        EXPECT_EQ(List()->width(), listWidth);
        EXPECT_EQ(used(), List()->viewport()->width());
    }
    // A folder's figures are those of everything below it.
    List()->ShowFolder(List()->Model().Tree().Find("art\\"));
    Select({});
    EXPECT_EQ(pane->Title(), "art\\");
    EXPECT_TRUE(pane->ShownText().startsWith("Entries: 2\n"));
    // Every byte of a hex row, with its text column, fits the pane's width.
    Select({"art\\b.bin"});
    ASSERT_EQ(pane->Kind(), PreviewKind::Hex);
    const auto* text = pane->findChild<QPlainTextEdit*>();
    const QString row = pane->ShownText().section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(row.size(), preview::kHexRowLength);
    EXPECT_LE(QFontMetricsF(text->font()).horizontalAdvance(row), text->viewport()->width());
    QLocale::setDefault(QLocale::system());

    // Widths saved narrower than the values are widened at the next start.
    List()->setColumnWidth(3, 20);
    window.emplace(prompts);
    for (int column = 1; column < 4; ++column)
        EXPECT_GE(List()->columnWidth(column), whole[static_cast<size_t>(column - 1)]) << column;
}
