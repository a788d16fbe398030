#pragma once

#include <QImage>
#include <QWidget>

class QComboBox;
class QLabel;
class QScrollArea;

// The preview's picture, drawn over a checkerboard where it is
// transparent, at the zoom the user picks: fit to the pane (never enlarged),
// 100, 200 or 400 %. Its size and format show under it.
class CPictureView : public QWidget {
public:
    enum class Zoom { Fit, Actual, Double, Quadruple };

    explicit CPictureView(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture, const QString& format);
    void Clear();
    void SetZoom(Zoom zoom);
    Zoom CurrentZoom() const { return zoom; }

    const QImage& Picture() const { return image; }
    // "256 x 256, DDS BC1 (DXT1)"
    QString Info() const;
    // The size the picture is drawn at.
    QSize DrawnSize() const;
    QComboBox* ZoomBox() const { return zoomBox; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Render();

    QImage image;
    QString format;
    Zoom zoom = Zoom::Fit;
    QComboBox* zoomBox = nullptr;
    QScrollArea* scroll = nullptr;
    QLabel* canvas = nullptr;
    QLabel* info = nullptr;
};
