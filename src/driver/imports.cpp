// IMPORT: textual inclusion, line by line, before the lexer runs.
#include "driver/driver.h"

#include <sys/stat.h>

#include <algorithm>

#include "runtime/numtext.h"

namespace qv {

namespace {

// Once 128 paths are stored, further imports still expand but their paths are no longer
// remembered; the file identities, which have no such cap, still catch repeats.
constexpr std::size_t kImportListSize = 128;
// Past the list's capacity a cycle could otherwise recurse forever.
constexpr int kMaxImportDepth = 256;

// Accepts the word in either case, then a quoted name: IMPORT "lib.qvs" gives lib.qvs. A line such
// as importer = 1 fails at its seventh character and stays program text.
bool importFileName(std::string_view line, std::string& file) {
    // Most lines are no import: the first word tells at once.
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos || (line[first] != 'i' && line[first] != 'I'))
        return false;
    std::string t = trimBlanks(line);
    if (t.size() < 6 || toLower(t.substr(0, 6)) != "import") return false;
    if (t.size() > 6 && t[6] != ' ' && t[6] != '\t' && t[6] != '"') return false;
    std::string rest = trimBlanks(std::string_view(t).substr(6));
    // A lone quote is both front and back; without the size test the length size - 2 would wrap
    // around.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') return false;
    file = rest.substr(1, rest.size() - 2);
    return true;
}

// Device and inode of a file; false when it can't be examined.
bool fileIdentity(const std::string& path, std::pair<uint64_t, uint64_t>& id) {
    // stat follows symbolic links, so a link and its target get one identity.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

// A message about an IMPORT line, with the line's place on the error stream.
void importMessage(Console& con, const std::string& msg, const ImportList& imported, int32_t file,
                   int32_t line, const std::string& text) {
    con.writeLine(msg);
    con.writeDiagnostic(
        LineTable::formatPlace(imported.lines.fileName(file), line, text, con.diagnosticWidth()),
        true);
}

} // namespace

// The script is entered like an import, so a file that imports the script back finds it already
// listed and skips it.
ImportList::ImportList(const std::string& scriptPath) {
    lines.addFile(scriptPath);
    paths.push_back(toLower(scriptPath));
    std::pair<uint64_t, uint64_t> id;
    if (fileIdentity(scriptPath, id)) files.push_back(id);
}

// Every line end added to the result is paired with one addLine call, or all later places would
// shift. A script of three lines whose second imports a two-line file gives five: script 1, file
// 1, file 2, an empty line for script 2, script 3. A skipped or failed import adds neither.
std::string expandImports(Console& con, const std::string& text, const std::string& baseDir,
                          ImportList& imported, int depth, int32_t fileIndex) {
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size() + 16);
    // Editors on some systems start a UTF-8 file with a byte-order mark.
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    int32_t lineNo = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view view(text.data() + start, end - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
        if (lineNo < INT32_MAX) ++lineNo;

        std::string file;
        if (!importFileName(view, file)) {
            out += view;
            out += '\n';
            imported.lines.addLine(fileIndex, lineNo);
            continue;
        }
        const std::string line(view);
        // A colon marks a drive letter, as in C:\lib.qvs. Other names are relative to the folder
        // of the importing file, not to that of the script.
        bool absolute = file.find(':') != std::string::npos ||
                        (!file.empty() && (file[0] == '/' || file[0] == '\\'));
        std::string path = absolute ? file : baseDir + file;
        std::string lower = toLower(path);
        std::vector<std::string>& paths = imported.paths;
        if (std::find(paths.begin(), paths.end(), lower) != paths.end()) continue;
        // Entered before the file is read, so an import of itself met while expanding it is
        // already known.
        if (paths.size() < kImportListSize) paths.push_back(lower);
        std::pair<uint64_t, uint64_t> id;
        // A failed lookup does not end the import here: readWholeFile below decides whether the
        // file can be used.
        if (fileIdentity(path, id)) {
            std::vector<std::pair<uint64_t, uint64_t>>& files = imported.files;
            if (std::find(files.begin(), files.end(), id) != files.end()) continue;
            files.push_back(id);
        }
        std::string body;
        ReadStatus status = readWholeFile(path, body, imported.budget, imported.regularOnly);
        if (status == ReadStatus::TooLarge) {
            importMessage(con, "Import error: File too large \"" + path + "\"" + kSourceLimitNote,
                          imported, fileIndex, lineNo, line);
            continue;
        }
        if (status != ReadStatus::Ok) {
            importMessage(con, "Import error: Could not read file \"" + path + "\"", imported,
                          fileIndex, lineNo, line);
            continue;
        }
        // The limit given to readWholeFile was this budget, so the subtraction cannot go below
        // zero. Nested calls draw on the same budget.
        imported.budget -= body.size();
        if (depth >= kMaxImportDepth) {
            importMessage(con, "Import error: Imports nested too deeply at \"" + path + "\"",
                          imported, fileIndex, lineNo, line);
            continue;
        }
        int32_t bodyFile = imported.lines.addFile(path);
        out += expandImports(con, body, directoryOf(path), imported, depth + 1, bodyFile);
        // The line end after an imported text stands for the IMPORT line itself.
        out += '\n';
        imported.lines.addLine(fileIndex, lineNo);
    }
    return out;
}

} // namespace qv
