#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What differs between the systems arkvue-cli runs on, so that the commands
// see the same words on each: UTF-8 text throughout.
namespace cli {

// The program's arguments after its name, in UTF-8. On Windows they come from
// the wide command line (the narrow one is in the ANSI code page), the
// console is set to print UTF-8, and standard output and error to write their
// bytes as they are.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// File arguments with their wildcards expanded. Shells on Windows leave '*'
// and '?' to the program: there each such word becomes the files it matches,
// sorted, or stays as it is when it matches none (as a POSIX shell does).
// Elsewhere the shell has done it, and a '*' in a name is a character.
std::vector<std::string> ExpandFileArgs(const std::vector<std::string>& words);

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// The program that edits text for the user: $VISUAL, else $EDITOR, else the
// system's plain editor (vi, or Notepad on Windows). It may carry arguments.
std::string EditorCommand();
// Runs `editor` on `file` and waits for it: its exit status, or -1 when it
// could not be started or did not end by itself. An interruption meanwhile
// leaves this program running: SIGINT and SIGTERM are passed on to the
// editor and the wait goes on, as the editor may take them for its own use
// (vi takes Ctrl-C) and go on; on Windows, where an editor in a window of
// its own gets no Ctrl-C, Ctrl-C and Ctrl-Break end the wait at once.
// `interrupted` gets the status the last interruption calls for (130 for
// SIGINT, Ctrl-C and Ctrl-Break, 143 for SIGTERM), else 0.
int RunEditor(const std::string& editor, const std::string& file, int& interrupted);

}  // namespace cli
