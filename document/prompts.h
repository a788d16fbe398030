#pragma once

#include <string>
#include <vector>

// The questions the document asks the user. The window answers them with
// dialogs, the command-line tool with its options or the terminal, tests with
// scripted answers; the document's logic is the same for all of them.
class Prompts {
public:
    enum class Answer { Yes, No, Cancel, YesToAll, NoToAll };

    virtual ~Prompts() = default;

    // File choosers: false when the user cancels. `filter` is a list of
    // "Text|*.a;*.b" pairs separated by '|'.
    virtual bool OpenFile(const std::string& initialFolder, const std::string& initialName,
                          const std::string& filter, std::string& chosen) = 0;
    virtual bool OpenFiles(const std::string& filter, std::vector<std::string>& chosen) = 0;
    virtual bool SaveFile(const std::string& title, const std::string& defaultExtension,
                          const std::string& filter, std::string& chosen) = 0;
    virtual bool ChooseFolder(const std::string& title, std::string& chosen) = 0;

    // Questions: Yes or No, and Yes, No or Cancel.
    virtual Answer YesNo(const std::string& question) = 0;
    virtual Answer YesNoCancel(const std::string& question) = 0;
    // Yes or No, or the same answer for the rest of a batch: Yes to All or
    // No to All. Without such buttons it is a plain Yes or No.
    virtual Answer YesNoToAll(const std::string& question) { return YesNo(question); }
    // A message that needs no answer (how a command failed); nothing where
    // no one would see it.
    virtual void Tell(const std::string& /*title*/, const std::string& /*text*/) {}
};

// The questions of a caller that shows no file dialogs (the command line, a
// benchmark): every chooser answers as a cancelled dialog would.
class NoFileDialogs : public Prompts {
public:
    bool OpenFile(const std::string&, const std::string&, const std::string&,
                  std::string&) override {
        return false;
    }
    bool OpenFiles(const std::string&, std::vector<std::string>&) override { return false; }
    bool SaveFile(const std::string&, const std::string&, const std::string&,
                  std::string&) override {
        return false;
    }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
};
