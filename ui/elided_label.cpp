#include "ui/elided_label.h"

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(1);
    setTextFormat(Qt::PlainText);  // a name like "<b>x" is no markup
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ElidedLabel::SetFullText(const QString& text) {
    full = text;
    setToolTip(text);
    Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::Elide() {
    setText(fontMetrics().elidedText(full, Qt::ElideMiddle, qMax(width(), 1)));
}
