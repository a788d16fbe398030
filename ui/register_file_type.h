#pragma once

// Makes the desktop open .big, .abg and .viv files with this program, for
// the current user: a MIME type and a desktop entry on Linux, the file-type
// keys in the registry on Windows. Writes no message.
void RegisterFileType();
