#pragma once

#include <string>

#include "document/document.h"

// The commands on a whole archive or on one entry, shared by the window and
// the command-line tool. Each writes its lines to the document's log and
// says whether it succeeded; the batches are in document_batches.h.

// Writes a new, empty archive (replacing any file of that name) and opens it.
Result NewArchive(Document& doc, const std::string& path);

// Renames the entry at `index` to `newText` (UTF-8, turned into the
// archive's bytes), or the entry `oldText` names, found as the engine finds
// names for its operations.
Result RenameAt(Document& doc, int index, const std::string& newText);
Result RenameNamed(Document& doc, const std::string& oldText, const std::string& newText);
// Renames a folder: every entry below `path` (the archive's bytes, each
// folder's name followed by a separator) gets `newPathText` (UTF-8) in place
// of that start, all in one change or none, with Rename's lines for each
// entry that can't be.
Result RenameFolder(Document& doc, const std::string& path, const std::string& newPathText);

// Rewrites the open archive compact and sorted; `progress` hears after each
// entry copied and can't stop it.
Result Rebuild(Document& doc, const Progress& progress = {});

// Packs a whole archive file into one 10FB stream with the document's
// encoder, or unpacks one, into `out` (the archive itself when they are the
// same); the document's archive is not involved.
Result PackFile(Document& doc, const std::string& archive, const std::string& out);
Result UnpackFile(Document& doc, const std::string& archive, const std::string& out);
// Saves the open archive, as its edits stand, to `out`: packed into one 10FB
// stream, or unpacked (a packed archive's working copy; any other, as it is).
enum class CopyForm { Unpacked, Packed };
Result SaveCopy(Document& doc, const std::string& out, CopyForm form);

// What Verify found: one problem per overlap, per entry that does not
// unpack, and for a journal left alone.
struct VerifyReport {
    size_t entries = 0;
    int problems = 0;
    bool Ok() const { return problems == 0; }
};
// Checks the open archive: overlapping entries, 10FB entries that do not
// unpack, names Windows can't hold and streams too short to read as one,
// each with its line, then a summary line naming the archive as `shownPath`.
VerifyReport Verify(Document& doc, const std::string& shownPath);

// Whether the archive at `path`, opened to read, could not be edited either:
// the file can't be written, or its open left a journal alone.
bool WouldBeReadOnly(const Document& doc, const std::string& path);
