#pragma once

#include <QLabel>

// A one-line label that never asks for more width than it gets: a text too
// long for it loses its middle to "…", with the whole text in its tooltip.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The text from `keepFrom` on (a file name after its folders) stays
    // whole while it fits: what is cut is taken from before it.
    void SetFullText(const QString& text, int keepFrom = 0);
    QString FullText() const { return full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString full;
    int keep = 0;
};

// Makes a small dialog wide enough that a window manager shows its title
// whole beside the title bar's icon and buttons.
void KeepTitleWhole(QWidget* dialog);
