#pragma once

#include <QLabel>

// A one-line label that never asks for more width than it gets: a text too
// long for it ends in "…", with the whole text in its tooltip.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    QString FullText() const { return full; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString full;
};
