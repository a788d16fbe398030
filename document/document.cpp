/*
 * Carries out Document as a thin layer over a CBigFile it owns through a unique_ptr. Nearly every
 * method forwards to the engine, translating OpenMode, Encoder and the thread setting into the
 * engine's values. It also turns each BigEntry into an EntryInfo or a StoredPlace. EngineOf, a
 * friend, hands the engine to the command functions. Log() returns the engine's own log, so a sink
 * attached there hears both the engine and the commands.
 */
#include "document/document.h"

#include <type_traits>

#include "archive/big_file.h"
#include "threads/parallel.h"

// Progress callbacks pass to the engine unchanged only because the two types are the same; this
// assertion holds them so.
static_assert(std::is_same_v<Progress, CBigFile::Progress>,
              "the document's progress is the engine's");

CBigFile& EngineOf(Document& doc) {
    return *doc.big;
}

Document::Document(fileio::Env& env) : big(std::make_unique<CBigFile>(env)) {}

// Delegates to the other constructor so both make the engine the same way.
Document::Document() : Document(fileio::DefaultEnv()) {}

Document::~Document() = default;

fileio::Env& Document::Disk() const {
    return big->Disk();
}

CLogTarget& Document::Log() {
    return big->log;
}

Result Document::Open(const std::string& path, OpenMode mode) {
    // The array is indexed by OpenMode's value, so it must follow the enum's order: EditOrRead,
    // Read, Edit, Walk. A new mode needs its entry here.
    static constexpr CBigFile::Access kAccess[] = {CBigFile::Access::EditOrRead,
                                                   CBigFile::Access::Read, CBigFile::Access::Edit,
                                                   CBigFile::Access::Walk};
    return big->Open(path, kAccess[static_cast<int>(mode)]);
}

Result Document::Close() {
    return big->Close();
}

Result Document::LastFailure() const {
    return big->LastFailure();
}

size_t Document::FailureCount() const {
    return big->FailureCount();
}

Result Document::Commit() {
    return big->Commit();
}

void Document::SetLockWait(std::chrono::milliseconds wait) {
    big->SetLockWait(wait);
}

void Document::SetEncoder(Encoder how) {
    big->SetCompression(how == Encoder::Smallest ? Compression::kSmallest : Compression::kStandard);
}

void Document::SetThreads(unsigned setting) {
    // ThreadsFor turns the setting (0 meaning every core) into a count before the engine sees it.
    big->SetThreads(ThreadsFor(setting));
}

Encoder Document::GetEncoder() const {
    return big->GetCompression() == Compression::kSmallest ? Encoder::Smallest : Encoder::Standard;
}

bool Document::IsOpen() const {
    return big->HasOpenArchive();
}

bool Document::CheckOpen() {
    // IsOpen asks HasOpenArchive and stays silent; this goes through the engine's IsOpen to get
    // its line.
    return big->IsOpen();
}

const std::string& Document::Path() const {
    return big->Path();
}

const std::string& Document::PackedPath() const {
    return big->PackedPath();
}

const std::string& Document::OpenedPath() const {
    // A non-empty PackedPath means a packed archive is open, so the file the user chose is the
    // packed one, not the working copy at Path().
    return PackedPath().empty() ? Path() : PackedPath();
}

bool Document::IsReadOnly() const {
    return big->IsReadOnly();
}

const std::string& Document::JournalLeftAlone() const {
    return big->JournalLeftAlone();
}

int Document::EntryCount() const {
    return big->EntryCount();
}

namespace {

EntryInfo InfoOf(const BigEntry& e) {
    return {e.name, e.offset, e.size, e.unpackedSize};
}

}  // namespace

EntryInfo Document::Entry(int index) const {
    // The index is checked here, so an index from a stale listing yields an empty entry rather
    // than a read past the directory.
    if (index < 0 || index >= big->EntryCount()) return {};
    return InfoOf(big->Entries()[static_cast<size_t>(index)]);
}

StoredPlace Document::Placement(int index) const {
    if (index < 0 || index >= big->EntryCount()) return {};
    const BigEntry& e = big->Entries()[static_cast<size_t>(index)];
    return {e.offset, e.size, e.unpackedSize};
}

std::string_view Document::NameAt(int index) const {
    if (index < 0 || index >= big->EntryCount()) return {};
    // The view points into the engine's directory, so any change to the directory leaves it
    // dangling.
    return big->Entries()[static_cast<size_t>(index)].name.View();
}

std::vector<EntryInfo> Document::Entries() const {
    std::vector<EntryInfo> out;
    // Reserved to the directory's size, so the copy allocates once.
    out.reserve(big->Entries().size());
    for (const BigEntry& e : big->Entries()) out.push_back(InfoOf(e));
    return out;
}

Result Document::WalkEntries(const std::function<void(const EntryInfo&)>& visit) {
    // Each entry is converted as the engine visits it, so a walk builds no list here.
    return big->WalkEntries([&](const BigEntry& e) { visit(InfoOf(e)); });
}

int Document::Find(const std::string& name) {
    return big->GetEntry(name);
}

Result Document::ReadEntryBytes(int index, std::vector<uint8_t>& data) {
    return big->ReadEntryBytes(index, data);
}

bool Document::ReadEntryBytesQuietly(int index, std::vector<uint8_t>& data) {
    return big->ReadQuietly(index, data);
}

bool Document::ReadSpanQuietly(int64_t offset, uint8_t* bytes, size_t n) {
    return big->ReadSpanQuietly(offset, bytes, n);
}

Result Document::ReadEntryContents(int index, std::vector<uint8_t>& data) {
    return big->ReadEntryContents(index, data);
}
