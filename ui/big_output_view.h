#pragma once

#include <QPlainTextEdit>

#include "log/output_sink.h"

// The lower pane: a read-only, fixed-pitch text that shows every message of
// the engine and the document through its output sink.
class CBigOutputView : public QPlainTextEdit, public OutputWindow {
public:
    explicit CBigOutputView(QWidget* parent = nullptr);

    // OutputWindow: what the sink needs of its text widget.
    void SetText(const char* text) override;
    void ScrollToEnd() override;

    COutputSink& Sink() { return m_sink; }

private:
    void ShowSinkText();

    COutputSink m_sink;
    bool updatePending = false;
    bool scrollPending = false;
};
