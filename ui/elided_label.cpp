/*
 * Keeps the label showing an elided copy of its full text that fits the current width. The copy is
 * made again on every SetFullText and every resize, and the part from `keep` on stays whole while
 * it fits. KeepTitleWhole raises a dialog's minimum width to an estimate of its title bar's needs.
 */
#include "ui/elided_label.h"

#include <QStyle>
#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // An ignored horizontal policy lets layouts shrink the label below its text's width, which is
    // what makes eliding needed.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(1);
    setTextFormat(Qt::PlainText);  // a name like "<b>x" is no markup
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void ElidedLabel::SetFullText(const QString& text, int keepFrom) {
    full = text;
    keep = qBound(0, keepFrom, static_cast<int>(text.size()));
    setToolTip(text);
    Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::Elide() {
    const QFontMetrics metrics = fontMetrics();
    const int room = qMax(width(), 1);
    const QString tail = full.mid(keep);
    const int tailWidth = metrics.horizontalAdvance(tail);
    // With no kept part, or when everything fits, the whole text is elided in the middle. Eliding
    // a text that fits leaves it unchanged.
    if (keep == 0 || metrics.horizontalAdvance(full) <= room) {
        setText(metrics.elidedText(full, Qt::ElideMiddle, room));
        return;
    }
    // A tail as wide as the room or wider is elided itself, and what comes before it is dropped.
    if (tailWidth >= room) {
        setText(metrics.elidedText(tail, Qt::ElideMiddle, room));
        return;
    }
    // Only the part before the tail is elided. For example, with a room of 200 and a tail 80 wide,
    // the prefix gets 120.
    setText(metrics.elidedText(full.left(keep), Qt::ElideMiddle, room - tailWidth) + tail);
}

void KeepTitleWhole(QWidget* dialog) {
    QFont title = dialog->font();
    title.setBold(true);  // as many window managers draw it
    title.setPointSizeF(title.pointSizeF() * 1.2);
    // Four title-bar heights are allowed for the icon and buttons.
    const int buttons = 4 * dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int wanted = QFontMetrics(title).horizontalAdvance(dialog->windowTitle()) + buttons;
    dialog->setMinimumWidth(std::max(dialog->minimumWidth(), wanted));
}
