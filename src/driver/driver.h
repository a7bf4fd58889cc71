// The run of one script: command line, banner, imports, parse, run, teardown.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/sound.h"
#include "lexer/lexer.h"
#include "lexer/line_table.h"

namespace qv {

class Interpreter;

// The whole process: args[0] is the program itself. Returns the exit status.
int runMain(const std::vector<std::string>& args, Console& con, Sound& snd);

// Tokenize, parse, refuse or run, tear down. The interpreter is fresh; its
// line table may already hold the places of the source's lines.
void runProgram(Interpreter& in, const std::string& source);
// The front end alone: tokenizes and parses the source into the interpreter
// (block resolution included), reporting and counting syntax errors.
// Returns the tokens.
TokenList parseSource(Interpreter& in, const std::string& source);
// --check: parses like a run, then warns on the error stream about what is
// valid but almost certainly a mistake. Runs nothing. Returns the exit
// status: 1 after syntax errors, else 0.
int checkProgram(Interpreter& in, const std::string& source);

// Raw bytes of a file; "" when it can't be read or is empty.
std::string readWholeFile(const std::string& path);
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

    // Starts the list with the script that is being run.
    explicit ImportList(const std::string& scriptPath);
};

// Replaces every IMPORT line by the expanded text of its file; text is the
// file registered in imported.lines as fileIndex.
std::string expandImports(Console& con, const std::string& text, const std::string& baseDir,
                          ImportList& imported, int depth = 0, int32_t fileIndex = 0);

} // namespace qv
