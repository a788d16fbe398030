#include "document/entry_bytes.h"

#include "codec/codec10fb.h"
#include "paths/name_text.h"

Result UnpackStored(const EntryInfo& entry, std::vector<uint8_t>& data) {
    if (entry.unpackedSize <= 0 || Decompress10FB(data)) return {};
    return {Failure::Damaged, "Error while decompressing " + NameToUtf8(entry.name)};
}
