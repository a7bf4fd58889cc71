// The run of one script: command line, banner, imports, parse, run, teardown.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "console/sound.h"

namespace qv {

class Interpreter;

// The whole process: args[0] is the program itself. Returns the exit status.
int runMain(const std::vector<std::string>& args, Console& con, Sound& snd);

// Tokenize, parse, refuse or run, tear down. The interpreter is fresh.
void runProgram(Interpreter& in, const std::string& source);

// Raw bytes of a file; "" when it can't be read or is empty.
std::string readWholeFile(const std::string& path);
// Everything up to and including the last '/' or '\', or "".
std::string directoryOf(const std::string& path);
// Replaces every IMPORT line by the expanded text of its file. `imported`
// holds the lower-case paths already expanded (the script's own first).
std::string expandImports(Console& con, const std::string& text, const std::string& baseDir,
                          std::vector<std::string>& imported, int depth = 0);

} // namespace qv
