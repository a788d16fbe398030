#pragma once

#include "document/archive_facts.h"

class QDialog;
class QWidget;

// The Properties dialog for these figures, not yet shown. Each value is a
// label named after its figure ("path", "packed", "length", "entries",
// "entryBytes", "directoryBytes", "deadSpace", "rebuildFrees", "readOnly").
QDialog* MakePropertiesDialog(const ArchiveFacts& facts, QWidget* parent);
