#pragma once

#include <string>
#include <vector>

#include "document/document.h"

// An entry taken out to be changed in another program: its data, unpacked,
// in a new folder of the user's own below the temporary folder, under the
// entry's file name. Putting it back replaces that entry (found again by its
// name and place if the directory changed since) in one transaction, stored
// as it was: compressed when it was compressed.
class EntryCheckout {
public:
    EntryCheckout() = default;
    EntryCheckout(const EntryCheckout&) = delete;
    EntryCheckout& operator=(const EntryCheckout&) = delete;
    // Removes the file and its folder, changed or not: a caller that must
    // not lose a change asks first (Changed).
    ~EntryCheckout() { Remove(); }

    // Writes the entry's unpacked data out; false with a line when it can't.
    bool Take(Document& doc, int index);
    // The file to hand to the other program; empty before Take.
    const std::string& File() const { return file; }
    // The entry's name as text, and as the archive's bytes.
    const std::string& Name() const { return text; }
    const std::string& EntryName() const { return name; }
    // True when the file's bytes differ from those last written or put back.
    bool Changed() const;
    // True once for each new content of the file that differs from what was
    // written or put back: a change the user let be is not told again until
    // the file changes anew. Each save of another program is one question.
    bool ChangedAgain();
    // Replaces the entry with the file's bytes and commits; false with the
    // engine's line when it can't (the entry is then as it was).
    bool PutBack(Document& doc);
    void Remove();
    // Leaves the file and its folder where they are, for the user.
    void Keep() {
        file.clear();
        folder.clear();
    }

private:
    fileio::Env* disk = nullptr;  // the Env of the document it was taken from
    std::string folder;
    std::string file;
    std::string name;  // the archive's bytes
    std::string text;
    int index = -1;
    bool compressed = false;
    std::vector<uint8_t> written;
    std::vector<uint8_t> told;  // the content ChangedAgain last told of
};
