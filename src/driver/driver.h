// The run of one script: command line, banner, imports, parse, run, teardown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/sound.h"
#include "lexer/lexer.h"
#include "lexer/line_table.h"

namespace qv {

class Interpreter;

// Largest program text: the script and everything it imports.
inline constexpr std::size_t kMaxSourceBytes = std::size_t(256) << 20; // 256 MiB
// Said after the name of a script or import that would pass it.
inline constexpr const char* kSourceLimitNote = " (a program may take at most 256 MiB)";

// The whole process: args[0] is the program itself. Returns the exit status.
// Output that could not be written is reported on stderr ("quorvin: cannot
// write output: ...") and gives status 1.
int runMain(const std::vector<std::string>& args, Console& con, Sound& snd);

// Runs body on a thread with a stack large enough for deeply nested
// programs (on the calling thread when no such thread can be made) and
// returns its result.
int runOnLargeStack(const std::function<int()>& body);

// Tokenize, parse, refuse or run, tear down. The interpreter is fresh; its
// line table may already hold the places of the source's lines. The source
// becomes the line table's text (pass it moved: it is kept once).
void runProgram(Interpreter& in, std::string source);
// The front end alone: tokenizes and parses the source into the interpreter
// (block resolution included), reporting and counting syntax errors. The
// source becomes the line table's text. Returns the tokens.
TokenList parseSource(Interpreter& in, std::string source);
// --check: parses like a run, then warns on the error stream about what is
// valid but almost certainly a mistake. Runs nothing. Returns the exit
// status: 1 after syntax errors, else 0.
int checkProgram(Interpreter& in, std::string source);

enum class ReadStatus { Ok, Unreadable, TooLarge };
// Raw bytes of a file into text. Unreadable when it can't be opened or read,
// is empty, or (regularOnly) is not a regular file; TooLarge when it holds
// more than `limit` bytes (no more than limit + 1 of them are read).
ReadStatus readWholeFile(const std::string& path, std::string& text,
                         std::size_t limit = kMaxSourceBytes, bool regularOnly = false);
// Everything up to and including the last '/' or '\', or "".
std::string directoryOf(const std::string& path);
// What the IMPORT expansion of one run has seen. `paths` holds the resolved
// paths in lower case (the script's own first, at most 128); `files` holds the
// identity of every file expanded, so that one file reached through
// differently written paths (lib.qvs, ./lib.qvs, sub/../lib.qvs) is expanded
// once and a cycle through such paths ends.
// `lines` maps every line of the expanded text back to its file and line
// (file 0 is the script).
struct ImportList {
    std::vector<std::string> paths;
    std::vector<std::pair<uint64_t, uint64_t>> files; // device, inode
    LineTable lines;
    // Bytes the imported files may still add to the program.
    std::size_t budget = kMaxSourceBytes;
    // Imports only of regular files (no devices, pipes or terminals).
    bool regularOnly = false;

    // Starts the list with the script that is being run.
    explicit ImportList(const std::string& scriptPath);
};

// Replaces every IMPORT line by the expanded text of its file; text is the
// file registered in imported.lines as fileIndex.
std::string expandImports(Console& con, const std::string& text, const std::string& baseDir,
                          ImportList& imported, int depth = 0, int32_t fileIndex = 0);

} // namespace qv
