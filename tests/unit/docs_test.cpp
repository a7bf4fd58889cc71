// The documentation against the program: the guide's examples against the
// scripts that the golden tests run, and the reference and the editor files
// against the built-in table, the reserved words and the statement words.
#include "eval/builtins.h"
#include "parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Paths below start from this root, so the tests read the source tree whatever the working
// directory is. The build has to define QV_SOURCE_DIR.
const fs::path kSource = QV_SOURCE_DIR;

// A file that can't be opened records a failure but doesn't stop the test: the caller gets an
// empty string and goes on. Binary mode keeps line ends as they are on disk, which the
// word-for-word comparisons with the guide depend on.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << p;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line feeds are dropped, and one at the very end adds no empty entry: "a\n\nb\n" gives "a",
// "", "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.push_back(l);
    return out;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips blanks and tabs only. Text made of nothing else gives "", so the subtraction below
// doesn't see npos.
std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Every quoted string literal between `from` and the first `to` after it.
std::vector<std::string> quotedBetween(const std::string& text, const std::string& from,
                                       const std::string& to) {
    std::size_t a = text.find(from);
    EXPECT_NE(a, std::string::npos) << "no " << from;
    // EXPECT_NE records the failure but doesn't leave the function, and the offsets below need a
    // real position.
    if (a == std::string::npos) return {};
    std::size_t b = text.find(to, a);
    std::string block = text.substr(a + from.size(), b - a - from.size());
    std::vector<std::string> out;
    // The pattern knows no escapes and no comments: it suits tables of plain names, and a quoted
    // word in a comment inside the block would be collected as well.
    std::regex lit("\"([^\"]*)\"");
    for (std::sregex_iterator it(block.begin(), block.end(), lit), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// The built-in names in their table's order, each checked against the table
// the interpreter resolves names with.
std::vector<std::string> builtinNames() {
    // The anchor has to match the source text exactly, blanks included. Renaming or reformatting
    // the table there means changing the anchor here.
    std::vector<std::string> names =
        quotedBetween(readFile(kSource / "src/eval/builtins.cpp"), "kNames[] = {", "};");
    for (const std::string& n : names)
        EXPECT_GE(findBuiltin(n), 0) << n;
    // A floor under the count: if the extraction found next to nothing, the loops over these names
    // would pass without testing anything.
    EXPECT_GT(names.size(), 100u);
    return names;
}

// Works like builtinNames(): the words are cut out of the parser's source text, then each is
// confirmed with isReserved(), so a stray string in the block shows up as a failure.
std::vector<std::string> reservedWords() {
    std::vector<std::string> words =
        quotedBetween(readFile(kSource / "src/parser/expression.cpp"), "kReserved = {", "};");
    for (const std::string& w : words)
        EXPECT_TRUE(isReserved(w)) << w;
    EXPECT_GT(words.size(), 100u);
    return words;
}

// The first words that the statement parser dispatches on, and the word
// pairs ("end if", "mat print") it tests together. LET, CALL and IMPORT are
// taken by the assignment parser and the import expansion.
struct StatementWords {
    std::set<std::string> words;
    std::set<std::string> pairs;
};

// Reads the words from the text of parseStatement(), taken as what lies between its definition and
// that of parseProgram(). The two have to stay in this order in the source, and a helper placed
// between them would be scanned too.
StatementWords statementWords() {
    std::string src = readFile(kSource / "src/parser/statement.cpp");
    std::size_t a = src.find("StmtPtr Parser::parseStatement()");
    std::size_t b = src.find("void Parser::parseProgram()");
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
    std::string body = src.substr(a, b - a);
    StatementWords sw;
    // Only comparisons spelled exactly this way are found, with the variable called w and a word
    // of lower-case letters or $. A statement dispatched in another form would drop out of the
    // coverage tests unnoticed, unless the count falls below the floor.
    std::regex word("w == \"([a-z$]+)\"");
    for (std::sregex_iterator it(body.begin(), body.end(), word), end; it != end; ++it)
        sw.words.insert((*it)[1]);
    // A line such as w == "end" && twoWords(p, "if") matches both patterns: "end" goes into words
    // and "end if" into pairs.
    std::regex pair("w == \"([a-z$]+)\" && twoWords\\(p, \"([a-z$]+)\"\\)");
    for (std::sregex_iterator it(body.begin(), body.end(), pair), end; it != end; ++it)
        sw.pairs.insert(std::string((*it)[1]) + " " + std::string((*it)[2]));
    EXPECT_GT(sw.words.size(), 60u);
    EXPECT_GE(sw.pairs.size(), 4u);
    // These are added by hand, as the scanned function doesn't compare against them. The
    // isReserved() check ties the list to the parser.
    for (const char* w : {"let", "call", "import"}) {
        EXPECT_TRUE(isReserved(w)) << w;
        sw.words.insert(w);
    }
    return sw;
}

// --- the guide --------------------------------------------------------------

struct Fence {
    std::string info;    // what follows the opening ```
    std::string marker;  // the <!-- ... --> line right before it, or ""
    std::string content; // the lines inside, each ending in a line feed
};

// Walks the lines once, remembering the last marker until a code block uses it up or other text
// intervenes.
std::vector<Fence> fences(const std::string& markdown) {
    std::vector<Fence> out;
    std::vector<std::string> ls = lines(markdown);
    std::string lastMarker;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const std::string& l = ls[i];
        if (l.rfind("<!--", 0) == 0) {
            lastMarker = trim(l);
            continue;
        }
        if (l.rfind("```", 0) != 0) {
            // Blank lines between a marker and its block are allowed; any other text cancels the
            // marker, so it can't attach to a later block.
            if (!trim(l).empty()) lastMarker.clear();
            continue;
        }
        Fence f{trim(l.substr(3)), lastMarker, ""};
        lastMarker.clear();
        // The inner loop advances the same index, leaving it on the closing line, which the outer
        // loop then steps over. That line must be exactly ``` with nothing after it, not even a
        // blank.
        for (++i; i < ls.size() && ls[i] != "```"; ++i)
            f.content += ls[i] + "\n";
        EXPECT_LT(i, ls.size()) << "unclosed code block after " << f.marker;
        out.push_back(f);
    }
    return out;
}

// The whole marker must match, with single blanks as written: for the kind "example", <!--
// example: loops --> gives "loops", while a marker of another kind gives "". Callers use the empty
// result to try the next kind.
std::string markerName(const std::string& marker, const std::string& kind) {
    std::smatch m;
    std::regex re("<!-- " + kind + ": ([A-Za-z0-9_./-]+) -->");
    return std::regex_match(marker, m, re) ? std::string(m[1]) : std::string();
}

// Every program shown in the guide is one of docs/examples/, word for word,
// and every output shown is that example's golden output; every example is
// shown.
TEST(Guide, ExamplesAreTheTestedScripts) {
    const fs::path examples = kSource / "docs/examples";
    std::set<std::string> shown;
    int programs = 0;
    for (const Fence& f : fences(readFile(kSource / "docs/guide.md"))) {
        if (f.info == "basic") {
            std::string name = markerName(f.marker, "example");
            // ASSERT, not EXPECT: without a name there is no path to compare with, so the test
            // ends here.
            ASSERT_FALSE(name.empty()) << "a program without an example marker:\n" << f.content;
            fs::path qvs = examples / (name + ".qvs");
            ASSERT_TRUE(fs::exists(qvs)) << qvs;
            // fences() ends each line in a line feed, so an example file has to end in one too, or
            // the comparison fails on its last byte.
            EXPECT_EQ(f.content, readFile(qvs)) << name;
            shown.insert(name);
            ++programs;
        } else if (f.info == "output") {
            std::string name = markerName(f.marker, "output");
            ASSERT_FALSE(name.empty()) << "an output without an output marker:\n" << f.content;
            EXPECT_EQ(f.content, readFile(examples / (name + ".out"))) << name;
        } else if (std::string err = markerName(f.marker, "stderr"); !err.empty()) {
            // What the example writes to standard error, pinned by its NAME.err.
            EXPECT_EQ(f.content, readFile(examples / (err + ".err"))) << err;
        } else if (std::string file = markerName(f.marker, "file"); !file.empty()) {
            // A file an example reads or imports, from its NAME.files/ folder.
            EXPECT_EQ(f.content, readFile(examples / file)) << file;
        }
    }
    EXPECT_GT(programs, 50);
    // The opposite direction: a script in the folder that no block named fails. Only the folder
    // itself is walked, not its subfolders.
    for (const auto& e : fs::directory_iterator(examples)) {
        if (e.path().extension() == ".qvs") {
            EXPECT_TRUE(shown.count(e.path().stem().string()))
                << e.path().filename() << " is not shown in the guide";
        }
    }
}

// A guide program without its comments and without the contents of its
// texts, in lower case: where a name counts as shown in use.
std::string codeOnly(const std::string& program) {
    std::string out;
    // At most one of these is set at a time. A line end clears quoted and comment, but a block
    // comment runs on until its own end mark.
    bool quoted = false, block = false, comment = false;
    for (std::size_t i = 0; i < program.size(); ++i) {
        char c = program[i];
        // Tested first, so quotes, apostrophes and line ends inside a block comment change no
        // other state and are not copied.
        if (block) {
            if (c == '\'' && i + 1 < program.size() && program[i + 1] == '/') block = false, ++i;
            continue;
        }
        if (c == '\n') {
            quoted = comment = false;
            out += c;
            continue;
        }
        if (comment) continue;
        if (c == '"') {
            quoted = !quoted;
            // The quote marks stay while the text between them goes: PRINT "for" becomes print "",
            // so the word inside doesn't count as a use of FOR.
            out += c;
            continue;
        }
        if (quoted) continue;
        if (c == '/' && i + 1 < program.size() && program[i + 1] == '\'') {
            block = true;
            // Steps over the apostrophe as well. Otherwise the three characters /'/ would open the
            // block and close it again with the same apostrophe.
            ++i;
            continue;
        }
        if (c == '\'') {
            comment = true;
            continue;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // REM comments: from the word to the end of its line.
    return std::regex_replace(out, std::regex("(^|[^a-z0-9_$.])rem(?![a-z0-9_$])[^\n]*"), "$1");
}

// A newcomer learns from programs: every statement, keyword and built-in
// function is used in at least one program of the guide, not only named in
// its prose or in the reference.
TEST(Guide, UsesEveryStatementKeywordAndFunction) {
    std::string code;
    for (const Fence& f : fences(readFile(kSource / "docs/guide.md")))
        if (f.info == "basic") code += codeOnly(f.content) + "\n";
    // Builds a pattern from the name: "end if" becomes end[ \t]+if and "left$" becomes left\$. The
    // code searched is already in lower case, so the names must be too.
    auto used = [&](const std::string& name) {
        std::string pattern; // the name, its $ escaped and its blank any blanks
        for (char c : name) {
            if (c == ' ')
                pattern += "[ \t]+";
            else if (std::isalnum(static_cast<unsigned char>(c)))
                pattern += c;
            else
                (pattern += '\\') += c;
        }
        // The borders keep a name from being found inside a longer one: "left" isn't found in
        // left$ or in leftover. A dot before the word also rules it out, but a dot after it
        // doesn't.
        std::regex word("(^|[^a-z0-9_$.])" + pattern + "($|[^a-z0-9_$])");
        return std::regex_search(code, word);
    };
    for (const std::string& n : builtinNames())
        EXPECT_TRUE(used(n)) << "no program of the guide uses the function " << n;
    for (const std::string& w : reservedWords())
        EXPECT_TRUE(used(w)) << "no program of the guide uses the keyword " << w;
    StatementWords sw = statementWords();
    for (const std::string& w : sw.words)
        EXPECT_TRUE(used(w)) << "no program of the guide uses the statement " << w;
    for (const std::string& p : sw.pairs)
        EXPECT_TRUE(used(p)) << "no program of the guide uses the statement " << p;
}

// --- the reference ------------------------------------------------------------

// The backquoted spans of the first cell of every row of the tables whose
// header cell is `header`, in lower case.
std::vector<std::string> firstCellNames(const std::string& markdown, const std::string& header) {
    std::vector<std::string> out;
    bool inTable = false;
    std::regex span("`([^`]+)`");
    for (const std::string& l : lines(markdown)) {
        if (l.rfind("|", 0) != 0) {
            inTable = false;
            continue;
        }
        // The count stops just before the second bar: "| Function | Result |" has it at position
        // 11, so ten characters from position 1 are taken and trimmed to "Function".
        std::string first = trim(l.substr(1, l.find('|', 1) - 1));
        if (!inTable) {
            // Rows are ignored until one has the wanted header in its first cell. From then on
            // they are collected, up to the first line that doesn't start with a bar.
            inTable = first == header;
            continue;
        }
        if (first.rfind("---", 0) == 0) continue;
        // One cell may hold several backquoted names, and each becomes an entry of its own.
        for (std::sregex_iterator it(first.begin(), first.end(), span), end; it != end; ++it)
            out.push_back(lower(trim((*it)[1])));
    }
    return out;
}

// Without a blank, find() gives npos and substr() returns the whole string, so a one-word entry is
// its own first word.
std::string firstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

TEST(Reference, ListsEveryBuiltinAndNoOther) {
    std::string ref = readFile(kSource / "docs/reference.md");
    std::vector<std::string> listed = firstCellNames(ref, "Function");
    std::set<std::string> listedSet(listed.begin(), listed.end());
    for (const std::string& n : builtinNames())
        EXPECT_TRUE(listedSet.count(n)) << n << " is missing from docs/reference.md";
    // The vector is walked here rather than the set, so failures come in the order of the page.
    // Entries must be bare names, since the whole span is looked up.
    for (const std::string& n : listed)
        EXPECT_GE(findBuiltin(n), 0) << n << " is listed as a function but is no built-in";
}

TEST(Reference, ListsEveryStatement) {
    std::string ref = readFile(kSource / "docs/reference.md");
    std::vector<std::string> listed = firstCellNames(ref, "Statement");
    StatementWords sw = statementWords();
    std::set<std::string> firsts;
    for (const std::string& s : listed)
        firsts.insert(firstWord(s));
    for (const std::string& w : sw.words)
        EXPECT_TRUE(firsts.count(w)) << w << " is missing from docs/reference.md";
    // A pair counts as listed when an entry begins with it, so the entry may go on with its
    // operands after the two words.
    for (const std::string& p : sw.pairs)
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                                [&](const std::string& s) { return s.rfind(p, 0) == 0; }))
            << p << " is missing from docs/reference.md";
    for (const std::string& s : listed) {
        // Entries that start with a sign instead of a letter have no statement word to check. An
        // entry trimmed to nothing is skipped as well: s[0] of an empty string is the null
        // character.
        if (std::isalpha(static_cast<unsigned char>(s[0]))) {
            EXPECT_TRUE(sw.words.count(firstWord(s)))
                << s << " is listed as a statement but no statement starts with it";
        }
    }
}

// --- editor support -------------------------------------------------------------

// A small JSON reader that only checks the syntax and collects every string.
class JsonCheck {
  public:
    // Only a reference is kept, so the text must outlive the checker. Pass a named string, not a
    // temporary.
    explicit JsonCheck(const std::string& t) : text(t) {}
    // The text must be one value with nothing but white space around it. Call it once per object:
    // neither the position nor the collected strings are reset.
    bool valid() {
        skip();
        if (!value()) return false;
        skip();
        return i == text.size();
    }
    // Filled by valid(), with object keys and values alike, in the order they close.
    std::vector<std::string> strings;

  private:
    const std::string& text;
    std::size_t i = 0;
    void skip() {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
    }
    bool literal(const char* w) {
        std::string s(w);
        // A mismatch leaves the position alone, which lets value() try one word after another.
        if (text.compare(i, s.size(), s) != 0) return false;
        i += s.size();
        return true;
    }
    bool string() {
        if (i >= text.size() || text[i] != '"') return false;
        std::string s;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            // JSON allows control characters in a string only as escapes, so a raw line end inside
            // one is an error.
            if (static_cast<unsigned char>(text[i]) < 0x20) return false;
            if (text[i] == '\\') {
                if (++i >= text.size()) return false;
                char e = text[i];
                if (e == 'u') {
                    // Skips the four digits without looking at them and lands on the last, as the
                    // loop's own step moves past it. The '?' only holds the character's place.
                    i += 4;
                    s += '?';
                    continue;
                }
                if (std::string("\"\\/bfnrt").find(e) == std::string::npos) return false;
                // Quote, backslash and slash stand for themselves, so "LEFT\\$" in the file is
                // collected as LEFT\$, the form grammarWords() expects.
                s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                continue;
            }
            s += text[i];
        }
        if (i >= text.size()) return false;
        ++i;
        strings.push_back(s);
        return true;
    }
    // The last resort of value(): a character that can start no value gives an empty run here and
    // so makes the whole text invalid.
    bool number() {
        std::size_t start = i;
        while (i < text.size() && std::string("+-0123456789.eE").find(text[i]) != std::string::npos)
            ++i;
        return i > start;
    }
    bool value() {
        skip();
        if (i >= text.size()) return false;
        char c = text[i];
        if (c == '"') return string();
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            ++i;
            skip();
            // The empty container is settled before the loop because the loop demands a member on
            // each round. That is also why [1,] fails: after the comma, value() meets the closing
            // bracket.
            if (i < text.size() && text[i] == close) return ++i, true;
            for (;;) {
                skip();
                // c still holds the opening bracket, so it tells objects, whose members need a key
                // and a colon, from arrays.
                if (c == '{') {
                    if (!string()) return false;
                    skip();
                    if (i >= text.size() || text[i++] != ':') return false;
                }
                if (!value()) return false;
                skip();
                if (i >= text.size()) return false;
                if (text[i] == ',') {
                    ++i;
                    continue;
                }
                // Anything but a comma must be the bracket that matches the opening one: [1} is
                // refused here.
                return text[i++] == close;
            }
        }
        if (literal("true") || literal("false") || literal("null")) return true;
        return number();
    }
};

// The words of the alternations "(?:a|b|c)" in the grammar's patterns, with
// the regex escapes removed.
std::set<std::string> grammarWords(const std::vector<std::string>& patterns) {
    std::set<std::string> out;
    // A group counts only with at least one bar and no parentheses inside, so (?:rem) yields
    // nothing, and of nested groups only the innermost can match.
    std::regex group("\\(\\?:([^()]*\\|[^()]*)\\)");
    for (const std::string& p : patterns)
        for (std::sregex_iterator it(p.begin(), p.end(), group), end; it != end; ++it) {
            std::string alts = (*it)[1];
            std::stringstream s(alts);
            for (std::string w; std::getline(s, w, '|');) {
                // Turns LEFT\$ into LEFT$, which is then stored as "left$", the spelling the
                // lookups use.
                w.erase(std::remove(w.begin(), w.end(), '\\'), w.end());
                out.insert(lower(w));
            }
        }
    return out;
}

std::set<std::string> vimKeywords(const std::string& vim) {
    std::set<std::string> out;
    for (const std::string& l : lines(vim)) {
        std::istringstream s(l);
        std::string a, b, group;
        // Takes the command, its subcommand and the group name, so only what follows the group
        // counts as a keyword. On a shorter line the missing parts stay empty and no words are
        // read.
        s >> a >> b >> group;
        if ((a != "syn" && a != "syntax") || b != "keyword") continue;
        // Words with an equals sign, such as nextgroup=..., and "contained" are options of the Vim
        // command, not keywords.
        for (std::string w; s >> w;)
            if (w.find('=') == std::string::npos && w != "contained") out.insert(lower(w));
    }
    return out;
}

// Checks one direction only: extra words in the editor file are accepted. EXPECT lets a single run
// report all the missing names.
void expectCovers(const std::set<std::string>& have, const std::string& file) {
    for (const std::string& n : builtinNames())
        EXPECT_TRUE(have.count(n)) << "built-in " << n << " is missing from " << file;
    for (const std::string& w : reservedWords())
        EXPECT_TRUE(have.count(w)) << "reserved word " << w << " is missing from " << file;
    for (const std::string& w : statementWords().words)
        EXPECT_TRUE(have.count(w)) << "statement word " << w << " is missing from " << file;
}

TEST(Editors, TextMateGrammarCoversEveryName) {
    const std::string file = "editors/vscode/syntaxes/quorvin.tmLanguage.json";
    std::string json = readFile(kSource / file);
    JsonCheck check(json);
    // Must come before the strings are used: valid() is what collects them, and on a syntax error
    // they would stop partway and bury the cause under missing names.
    ASSERT_TRUE(check.valid()) << file << " is not valid JSON";
    // Scope names and other strings are passed along with the patterns, but only those containing
    // an alternation group yield words.
    expectCovers(grammarWords(check.strings), file);
    std::string pkg = readFile(kSource / "editors/vscode/package.json");
    JsonCheck pkgCheck(pkg);
    EXPECT_TRUE(pkgCheck.valid()) << "editors/vscode/package.json is not valid JSON";
}

TEST(Editors, VimSyntaxCoversEveryName) {
    const std::string file = "editors/vim/syntax/qvs.vim";
    std::string vim = readFile(kSource / file);
    // '$' must be a keyword character, or LEFT$ would never match as one word.
    EXPECT_NE(vim.find("syn iskeyword"), std::string::npos);
    expectCovers(vimKeywords(vim), file);
}

} // namespace
} // namespace qv
