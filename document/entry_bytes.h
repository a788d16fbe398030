#pragma once

#include <cstdint>
#include <vector>

#include "document/document.h"
#include "log/result.h"

// An entry's stored bytes made its data off the engine's thread, as
// ReadEntryContents would: a 10FB stream unpacked, other bytes as they are.
// Damaged, with the line ReadEntryContents writes, when the stream isn't one.
Result UnpackStored(const EntryInfo& entry, std::vector<uint8_t>& data);
