// libFuzzer target: arbitrary bytes as a script, through IMPORT expansion,
// the lexer, the parser, the block resolver and a bounded run.
//
// The run is sandboxed by the interpreter's own hooks: a statement budget,
// small bounds for texts and arrays, no sound, no sleeping, no key waits, no
// file changes; its output goes to a recording console that fails like a
// full device past 64 KiB. IMPORT reads only regular files, at most 1 MiB in
// all, relative to a scratch folder that holds one small library file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

namespace {

constexpr std::size_t kOutputBytes = 64 * 1024;
constexpr std::size_t kImportBytes = 1024 * 1024;
constexpr std::size_t kTextBytes = 4 * 1024;
constexpr std::size_t kArrayBytes = 64 * 1024;
constexpr uint64_t kStatements = 5000;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Whatever a script writes lands in a scratch folder: QV_FUZZ_DIR (the
    // runner's), or a fresh one.
    std::string dir;
    if (const char* given = std::getenv("QV_FUZZ_DIR")) {
        dir = given;
    } else {
        dir = (std::filesystem::temp_directory_path() / "quorvin-fuzz.XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
    }
    if (::chdir(dir.c_str()) != 0) std::abort();
    std::ofstream("lib.qvs") << "SUB hello(n)\n  PRINT \"hello\"; n\nEND SUB\nDATA 1, \"a\"\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qv::RecordingConsole con;
    con.outputLimit = kOutputBytes;
    std::unique_ptr<qv::Sound> sound = qv::makeFallbackSound(con);

    qv::ImportList imported("fuzz.qvs");
    imported.budget = kImportBytes;
    imported.regularOnly = true;
    const std::string source = qv::expandImports(con, text, "", imported);

    qv::Interpreter in(con, *sound, /*batch=*/true);
    in.sandboxed = true;
    in.statementBudget = kStatements;
    in.maxTextBytes = kTextBytes;
    in.maxArrayBytes = kArrayBytes;
    qv::runProgram(in, source);
    return 0;
}
