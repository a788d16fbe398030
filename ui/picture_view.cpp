/*
 * Shows one picture in a scroll area over a checkerboard, with a size-and-format line and a zoom
 * box beneath it. SetPicture and SetZoom store their state and call Render. Render asks DrawnSize
 * for the target size, paints the checkerboard, draws the image stretched over it and hands the
 * pixmap to a centered label. The zoom box and SetZoom keep each other in step. A filter on the
 * viewport redraws in Fit mode whenever the pane changes size.
 */
#include "ui/picture_view.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A zoomed picture larger than this is drawn at the largest zoom below it.
constexpr qint64 kMaxDrawnPixels = qint64{64} << 20;

// A 16 x 16 tile, grey with white 8 x 8 squares at two opposite corners, so it repeats as
// alternating squares of 8 pixels.
QBrush Checkerboard() {
    QPixmap tile(16, 16);
    tile.fill(QColor(204, 204, 204));
    QPainter p(&tile);
    p.fillRect(0, 0, 8, 8, QColor(255, 255, 255));
    p.fillRect(8, 8, 8, 8, QColor(255, 255, 255));
    return QBrush(tile);
}

}  // namespace

CPictureView::CPictureView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    canvas = new QLabel(scroll);
    canvas->setObjectName(QStringLiteral("canvas"));
    canvas->setAlignment(Qt::AlignCenter);
    scroll->setWidget(canvas);
    // With a resizable widget the label fills the viewport, and its centered alignment keeps a
    // smaller pixmap in the middle.
    scroll->setWidgetResizable(true);
    // Only viewport resizes matter, because Fit sizes the picture to the viewport and not to this
    // widget.
    scroll->viewport()->installEventFilter(this);
    layout->addWidget(scroll, 1);

    auto* bar = new QHBoxLayout;
    info = new QLabel(this);
    info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    zoomBox = new QComboBox(this);
    zoomBox->addItems({tr("Fit"), tr("100 %"), tr("200 %"), tr("400 %")});
    zoomBox->setToolTip(tr("Zoom"));
    connect(zoomBox, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetZoom(static_cast<Zoom>(i)); });
    bar->addWidget(info, 1);
    bar->addWidget(zoomBox);
    layout->addLayout(bar);
}

void CPictureView::SetPicture(const QImage& picture, const QString& pictureFormat) {
    image = picture;
    format = pictureFormat;
    info->setText(Info());
    Render();
}

void CPictureView::Clear() {
    image = QImage();
    format.clear();
    info->clear();
    canvas->clear();
}

void CPictureView::SetZoom(Zoom to) {
    zoom = to;
    // Setting the combo only when it differs keeps a call from code and the combo's own selection
    // in agreement.
    if (zoomBox->currentIndex() != static_cast<int>(to))
        zoomBox->setCurrentIndex(static_cast<int>(to));
    Render();
}

QString CPictureView::Info() const {
    if (image.isNull()) return {};
    QString text = tr("%1 x %2").arg(image.width()).arg(image.height());
    if (!format.isEmpty()) text += QStringLiteral(", ") + format;
    return text;
}

QSize CPictureView::DrawnSize() const {
    if (image.isNull()) return {};
    if (zoom == Zoom::Fit) {
        const QSize room = scroll->viewport()->size();
        const QSize size = image.size();
        if (size.width() <= room.width() && size.height() <= room.height()) {
            // A small picture grows by a whole factor: each pixel a sharp square.
            int scale = std::max(1, std::min(room.width() / std::max(size.width(), 1),
                                             room.height() / std::max(size.height(), 1)));
            while (scale > 1 &&
                   qint64{size.width()} * scale * size.height() * scale > kMaxDrawnPixels)
                --scale;
            return size * scale;
        }
        // A picture larger than the room shrinks keeping its aspect; the 1 x 1 floors keep a
        // hidden, zero-sized viewport from giving an empty pixmap.
        return size.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio)
            .expandedTo(QSize(1, 1));
    }
    int scale = zoom == Zoom::Quadruple ? 4 : zoom == Zoom::Double ? 2 : 1;
    while (scale > 1 && qint64{image.width()} * scale * image.height() * scale > kMaxDrawnPixels)
        scale /= 2;
    return image.size() * scale;
}

void CPictureView::Render() {
    if (image.isNull()) {
        canvas->clear();
        return;
    }
    const QSize size = DrawnSize();
    QPixmap drawn(size);
    QPainter p(&drawn);
    p.fillRect(drawn.rect(), Checkerboard());
    // Enlarged pixels stay sharp squares; a fitted picture is smoothed.
    p.setRenderHint(QPainter::SmoothPixmapTransform, size.width() < image.width());
    p.drawImage(drawn.rect(), image);
    p.end();
    canvas->setPixmap(drawn);
}

bool CPictureView::eventFilter(QObject* watched, QEvent* event) {
    // Other zooms don't depend on the viewport's size, so only Fit redraws on resize.
    if (watched == scroll->viewport() && event->type() == QEvent::Resize && zoom == Zoom::Fit &&
        !image.isNull())
        Render();
    // The event is passed on, never swallowed, so the viewport still handles its resize.
    return QWidget::eventFilter(watched, event);
}
