#pragma once

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

// Starts dragging what was written out for a drag, unless the button was let
// go meanwhile: that ended the gesture, and a drag started now would drop
// wherever the next click is. Takes the data either way; null drags nothing.
inline void DragWrittenOut(QWidget* source, QMimeData* mime) {
    if (mime == nullptr) return;
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        delete mime;
        return;
    }
    auto* drag = new QDrag(source);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}
