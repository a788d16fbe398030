#include "ui/big_output_view.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>

CBigOutputView::CBigOutputView(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::Monospace);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    setFont(font);
    // Text can be selected and copied, never typed.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    m_sink.window = this;
}

void CBigOutputView::SetText(const char*) {
    // Work writes lines in bursts: the widget takes the sink's text once per
    // turn of the event loop, not once per line.
    if (updatePending) return;
    updatePending = true;
    QMetaObject::invokeMethod(this, &CBigOutputView::ShowSinkText, Qt::QueuedConnection);
}

void CBigOutputView::ScrollToEnd() {
    scrollPending = true;
}

void CBigOutputView::ShowSinkText() {
    updatePending = false;
    // The sink ends lines with "\r\n"; the widget wants one line break.
    QString shown = QString::fromUtf8(m_sink.Text(), static_cast<qsizetype>(m_sink.Length()));
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    setPlainText(shown);
    if (scrollPending) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    scrollPending = false;
}
