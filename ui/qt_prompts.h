/*
 * Answers the document's Prompts through Qt dialogs, all parented to the widget set through
 * SetParent; before that call they open with no parent.
 */
#pragma once

#include "document/prompts.h"

class QWidget;

// The document's questions as the desktop's dialogs.
class QtPrompts : public Prompts {
public:
    void SetParent(QWidget* widget) { parent = widget; }

    bool OpenFile(const std::string& initialFolder, const std::string& initialName,
                  const std::string& filter, std::string& chosen) override;
    bool OpenFiles(const std::string& filter, std::vector<std::string>& chosen) override;
    bool SaveFile(const std::string& title, const std::string& defaultExtension,
                  const std::string& filter, std::string& chosen) override;
    bool ChooseFolder(const std::string& title, std::string& chosen) override;
    Answer YesNo(const std::string& question) override;
    Answer YesNoCancel(const std::string& question) override;
    Answer YesNoToAll(const std::string& question) override;
    void Tell(const std::string& title, const std::string& text) override;

private:
    // Not owned here, and null until SetParent is called.
    QWidget* parent = nullptr;
};
