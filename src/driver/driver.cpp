#include "driver/driver.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lexer/lexer.h"
#include "parser/parser.h"
#include "runtime/exec.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

ReadStatus readWholeFile(const std::string& path, std::string& text, std::size_t limit,
                         bool regularOnly) {
    text.clear();
    // A directory or an unreadable device opens but fails to read: that is
    // "cannot be read" too, never an abort.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return ReadStatus::Unreadable;
    struct stat st {};
    if (regularOnly && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(f);
        return ReadStatus::Unreadable;
    }
    ReadStatus status = ReadStatus::Ok;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (n > limit - text.size()) {
            status = ReadStatus::TooLarge; // /dev/zero ends here too
            break;
        }
        text.append(buf, n);
    }
    if (status == ReadStatus::Ok && (std::ferror(f) != 0 || text.empty()))
        status = ReadStatus::Unreadable;
    std::fclose(f);
    if (status != ReadStatus::Ok) std::string().swap(text);
    return status;
}

std::string directoryOf(const std::string& path) {
    std::size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

namespace {

void parseWith(Interpreter& in, TokenStream& tokens) {
    Parser parser(in, tokens);
    try {
        parser.parseProgram();
    } catch (const std::bad_alloc&) {
        parser.error("Out of memory while parsing");
        in.countSyntaxError();
    }
}

} // namespace

TokenList parseSource(Interpreter& in, std::string source) {
    in.lines.setText(std::move(source));
    TokenList tokens = tokenize(in.lines.text());
    TokenStream stream(tokens);
    parseWith(in, stream);
    in.curLine = -1;
    return tokens;
}

void runProgram(Interpreter& in, std::string source) {
    in.curFg = 7;
    in.curBg = 0;
    in.con.setColors(7, 0);
    // Seed from every bit of the clock reading, so that runs started within
    // the same second still get different sequences.
    in.rng.seed(seedFromNumber(-1, clockSeconds()));

    try {
        // The tokens are made as the parser reads them and forgotten
        // statement by statement: a long script never exists as a list.
        in.lines.setText(std::move(source));
        TokenStream tokens(in.lines.text());
        parseWith(in, tokens);
    } catch (const std::bad_alloc&) {
        in.message("Out of memory while parsing");
        in.countSyntaxError();
    }
    in.curLine = -1;
    if (in.syntaxErrors != 0) {
        in.dataExprs.clear();
        in.con.setForeground(12);
        in.curFg = 12;
        in.con.write("Execution aborted due to ");
        in.con.writeInt(in.syntaxErrors);
        in.con.write(" syntax error(s).");
        in.con.newline();
        in.con.setForeground(7);
        in.curFg = 7;
        return;
    }
    try {
        evaluateDataPool(in);
        // An error in a DATA item leaves the pool with a default and the
        // program still runs: only an error that ends the program fails it.
        in.failed = false;
        if (!in.halted) runStatements(in);
    } catch (const std::bad_alloc&) {
        in.fatal("Runtime error: Out of memory");
    }
    in.curLine = -1;
    in.closeAllChannels();
    // Background and looping playback ends with the run, SYSTEM included.
    in.snd.shutdown();
}

namespace {

// The interpreter of a run. The process ends soon after the run, and the
// system takes its memory back in one go: freeing a long script's records
// one by one would only add to the time of every run. It stays reachable
// (for leak checkers) until then; its files are closed at the end of the run.
Interpreter& keptUntilExit(Console& con, Sound& snd, bool batch) {
    static auto* kept = new std::vector<std::unique_ptr<Interpreter>>;
    kept->push_back(std::make_unique<Interpreter>(con, snd, batch));
    return *kept->back();
}

void printUsage(Console& con) {
    con.setForeground(11);
    con.writeLine("Usage: Quorvin [--batch] <script>");
    con.writeLine("Where <script> is a relative path to a .qvs script to run.");
}

int runScript(const std::vector<std::string>& args, Console& con, Sound& snd) {
    bool batch = false, check = false, help = false, version = false;
    std::string scriptPath;
    for (std::size_t n = 1; n < args.size(); ++n) {
        if (args[n].empty()) break;
        std::string a = trimBlanks(args[n]);
        std::string l = toLower(a);
        if (l == "--batch" || l == "-b") batch = true;
        else if (l == "--check") check = true;
        else if (l == "--help" || l == "-h") help = true;
        else if (l == "--version") version = true;
        else if (!a.empty() && a[0] == '-') con.writeDiagnostic("unknown option: " + a);
        else if (!a.empty() && scriptPath.empty()) scriptPath = a;
    }
    bool arg1 = args.size() > 1 && !args[1].empty();

    if (help || version) {
        if (help) printUsage(con);
        else con.writeLine("Quorvin v0.8.4");
        con.flush();
        return 0;
    }
    // A check runs nothing and is made for tools: no banner, no key wait.
    if (check) batch = true;

    // The final wait keeps a window opened for the run on the screen; with
    // the output going to a file or the input from one, nobody watches it
    // and the wait is left out (a wait there would look like a hang).
    auto finish = [&](int status) {
        // Nobody sees a prompt that could not be written: no key wait then.
        if (arg1 && !batch && con.interactive() && con.outputError() == 0) {
            while (!con.pollKey().empty()) {
            }
            con.waitKey();
        }
        con.flush();
        return status;
    };

    if (scriptPath.empty()) {
        printUsage(con);
        return finish(2);
    }
    std::string text;
    ReadStatus status = readWholeFile(scriptPath, text);
    if (status != ReadStatus::Ok) {
        con.setForeground(12);
        if (status == ReadStatus::TooLarge)
            con.writeLine("Script too large: " + scriptPath + kSourceLimitNote);
        else
            con.writeLine("Could not read file: " + scriptPath);
        return finish(1);
    }
    if (!batch) {
        con.setForeground(11);
        con.writeLine("Quorvin v0.8.4");
        con.writeLine("Quorvin");
        con.setForeground(3);
        con.write("\nLoading \"" + scriptPath + "\"...\n");
        con.newline();
        con.setForeground(7);
    }
    ImportList imported(scriptPath);
    imported.budget = kMaxSourceBytes - text.size();
    std::string source = expandImports(con, text, directoryOf(scriptPath), imported);
    std::string().swap(text);

    Interpreter& in = keptUntilExit(con, snd, batch);
    in.lines = std::move(imported.lines);
    if (check) return finish(checkProgram(in, std::move(source)));
    runProgram(in, std::move(source));
    if (in.halted) return in.exitCode;
    if (!batch) {
        if (in.syntaxErrors == 0) {
            con.setForeground(10);
            con.write("\nExecution complete.");
            con.newline();
        }
        con.setForeground(7);
    }
    return finish(in.syntaxErrors != 0 || in.failed ? 1 : 0);
}

} // namespace

int runMain(const std::vector<std::string>& args, Console& con, Sound& snd) {
    int status = runOnLargeStack([&] {
        try {
            return runScript(args, con, snd);
        } catch (const std::bad_alloc&) {
            // Outside the run loop (loading, expanding imports, teardown).
            con.writeLine("Out of memory");
            return 1;
        }
    });
    con.flush();
    if (int err = con.outputError()) {
        std::fprintf(stderr, "quorvin: cannot write output: %s\n", std::strerror(err));
        return 1;
    }
    return status;
}

namespace {

// 512 MiB of address space; only the pages a program really uses are ever
// backed by memory.
constexpr std::size_t kRunStackBytes = std::size_t(512) << 20;

void* runBody(void* arg) {
    auto* job = static_cast<std::pair<const std::function<int()>*, int>*>(arg);
    job->second = (*job->first)();
    return nullptr;
}

} // namespace

int runOnLargeStack(const std::function<int()>& body) {
    std::pair<const std::function<int()>*, int> job{&body, 0};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return body();
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, kRunStackBytes) == 0 &&
                   pthread_create(&thread, &attr, runBody, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return body();
    pthread_join(thread, nullptr);
    return job.second;
}

} // namespace qv
