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

void CBigOutputView::SetText(const char* text) {
    // The sink ends lines with "\r\n"; the widget wants one line break.
    QString shown = QString::fromUtf8(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    setPlainText(shown);
}

void CBigOutputView::ScrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
