// --check: the front end of a run, then warnings about what parses but is
// almost certainly a mistake. Nothing runs.
#include <algorithm>
#include <unordered_set>

#include "driver/driver.h"
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

struct Warning {
    int32_t line;
    std::string text;
};

using LabelMap = std::unordered_map<std::string, int64_t>;

// The part of a name before its first '.', or the name itself.
std::string_view baseName(std::string_view name) { return name.substr(0, name.find('.')); }

// Works on names, not on the flow of control: a variable assigned anywhere, even below its first
// read or in another procedure, counts as assigned everywhere.
class Checker {
  public:
    Checker(Interpreter& in, const TokenList& tokens) : in_(in), tokens_(tokens) {}

    std::vector<Warning> run() {
        // First everything the program defines, then every use of it.
        for (const Procedure& p : in_.procs) {
            for (const Param& param : p.params)
                assigned_.insert(param.var.name);
            if (p.isFunction) assigned_.insert(p.result.name);
            collect(p.body);
        }
        collect(in_.program);

        checkStrings();
        checkList(in_.program, in_.labels, true);
        for (const ExprPtr& e : in_.dataExprs)
            checkExpr(e.get());
        for (const Procedure& p : in_.procs)
            checkList(p.body, p.labels, true);
        // The passes above go by kind of code, not by line, so their warnings come out of order.
        // The stable sort keeps the warnings of one line in the order they were found.
        std::stable_sort(out_.begin(), out_.end(),
                         [](const Warning& a, const Warning& b) { return a.line < b.line; });
        // Empties out_, while reported_ keeps its names, so a second run would leave out warnings
        // already given. Use one Checker per run.
        return std::move(out_);
    }

  private:
    void warn(int32_t line, std::string text) { out_.push_back({line, std::move(text)}); }

    // Storing to an element, as in a(3) = 1, sets index1 and gives the plain variable a no value,
    // so it is left out here.
    void assign(const Target& t) {
        if (!t.var.name.empty() && !t.index1) assigned_.insert(t.var.name);
    }

    // The names statements give values to, and the names of the arrays and
    // dictionaries statements create.
    void collect(const StmtList& list) {
        for (const StmtPtr& sp : list) {
            if (!sp) continue;
            const Stmt& s = *sp;
            assign(s.target());
            assign(s.target2());
            for (const Target& t : s.targets())
                assign(t);
            for (const VarRef& v : s.vars())
                assigned_.insert(v.name);
            switch (s.kind) {
            // Container names are stored trimmed and in lower case, the form isContainer looks up:
            // DIM Scores is stored as scores and matches SCORES(1).
            case StmtKind::Dim:
                for (const DimEntry& d : s.dims())
                    containers_.insert(toLower(trimBlanks(d.name)));
                break;
            case StmtKind::DimAs: containers_.insert(s.target().var.lname); break;
            case StmtKind::Redim:
            case StmtKind::Split:
            case StmtKind::Dict:
                for (const std::string* n : {&s.name(), &s.name2()})
                    if (!n->empty()) containers_.insert(toLower(trimBlanks(*n)));
                break;
            default: break;
            }
            collect(s.thenList());
            collect(s.elseList());
        }
    }

    bool isAssigned(const std::string& name) const {
        if (assigned_.count(name)) return true;
        // A field of a record: the record itself was declared, passed or
        // assigned as a whole.
        std::string_view base = baseName(name);
        // For p.x the base is p, one character against three, so an assigned p is enough. A name
        // without a dot equals its base and fails the size test.
        return base.size() != name.size() && assigned_.count(std::string(base));
    }
    bool isContainer(std::string_view name) const {
        return containers_.count(toLower(trimBlanks(baseName(name)))) != 0;
    }

    // String literals that run on past the end of their line: the token
    // after one starts on a later line only when the literal spans lines.
    void checkStrings() {
        // Written as i + 1 < size so that an empty list ends the loop at once, where size - 1
        // would wrap around. The last token has no successor to compare with.
        for (std::size_t i = 0; i + 1 < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            if (t.kind == TokenKind::String && tokens_[i + 1].line > t.line)
                warn(t.line, "String literal runs past the end of its line");
        }
    }

    // topLevel: the statements of a vector itself, whose labels the block
    // resolver has checked already.
    void checkList(const StmtList& list, const LabelMap& labels, bool topLevel) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i]) continue;
            const Stmt& s = *list[i];
            checkStmt(s);
            // Nested lists are walked with the label map of the vector around them, so a jump
            // inside a block is looked up among the labels of its own program or procedure.
            if (!topLevel) checkLabel(s, labels);
            if ((s.kind == StmtKind::For || s.kind == StmtKind::ForIn) && s.jump1 >= 0 &&
                static_cast<std::size_t>(s.jump1) < list.size()) {
                const Stmt* next = list[static_cast<std::size_t>(s.jump1)].get();
                if (next && next->kind == StmtKind::Next && !next->name().empty() &&
                    toLower(next->name()) != s.target().var.lname)
                    warn(next->line, "NEXT " + next->name() + " closes FOR " + s.target().var.name);
            }
            checkList(s.thenList(), labels, false);
            checkList(s.elseList(), labels, false);
            if (s.elseGoto()) checkLabel(*s.elseGoto(), labels);
        }
    }

    void checkLabel(const Stmt& s, const LabelMap& labels) {
        std::string label;
        // A null result means there is no label to look up; otherwise it is the start of the
        // message and label holds the name.
        const char* what = jumpLabel(s, label);
        if (what && !labels.count(label)) warn(s.line, what + label);
    }

    void checkStmt(const Stmt& s) {
        if (s.kind == StmtKind::Call && findProcedure(in_, s.name()) < 0)
            warn(s.line, "Undefined SUB: " + s.name());
        if (s.kind == StmtKind::Restore && !s.name().empty() && !in_.dataLabels.count(s.name()))
            warn(s.line, "Undefined DATA label in RESTORE: " + s.name());
        for (const Expr* e : {s.e1.get(), s.e2.get(), s.e3.get(), s.e4().get()})
            checkExpr(e);
        for (const ExprPtr& e : s.args())
            checkExpr(e.get());
        for (const Target* t : {&s.target(), &s.target2()}) {
            checkExpr(t->index1.get());
            checkExpr(t->index2.get());
        }
        for (const Target& t : s.targets()) {
            checkExpr(t.index1.get());
            checkExpr(t.index2.get());
        }
        for (const PrintItem& item : s.items) {
            checkExpr(item.expr.get());
            checkExpr(item.expr2.get());
        }
        for (const DimEntry& d : s.dims()) {
            for (const Expr* e : {d.lower1.get(), d.upper1.get(), d.lower2.get(), d.upper2.get()})
                checkExpr(e);
            for (const ExprPtr& e : d.inits)
                checkExpr(e.get());
        }
        for (const CaseClause& c : s.clauses()) {
            checkExpr(c.e1.get());
            checkExpr(c.e2.get());
        }
    }

    // Walks the tree with a stack of its own instead of recursion, so a deeply nested expression
    // costs heap memory and not call stack. A null root is accepted, which lets callers pass empty
    // slots.
    void checkExpr(const Expr* root) {
        std::vector<const Expr*> todo;
        if (root) todo.push_back(root);
        while (!todo.empty()) {
            const Expr* e = todo.back();
            todo.pop_back();
            // The insert comes last, so a name is recorded just when its warning is given; a
            // second read then fails the insert and stays quiet.
            if (e->kind == ExprKind::Variable && e->constant == NameConst::None &&
                !isAssigned(e->var.name) && !isContainer(e->var.name) &&
                reported_.insert(e->var.name).second)
                warn(e->line, "Variable read but never assigned: " + e->var.name);
            // The prefix () keeps called names apart from variables in the shared set: an unknown
            // x and an unknown x(1) each get a warning. A SUB used in an expression is reported
            // too, since isFunction accepts functions alone.
            if (e->kind == ExprKind::Call && e->builtin < 0 && !isFunction(e->text) &&
                !isContainer(e->text) && reported_.insert("()" + e->text).second)
                warn(e->line, "Unknown function or array: " + e->text);
            // Pushed in reverse, so that a line's warnings come in reading order.
            for (auto a = e->args.rbegin(); a != e->args.rend(); ++a)
                if (*a) todo.push_back(a->get());
            // For a - b the right side is pushed first and the left on top of it, so a is taken
            // and reported before b.
            if (e->right) todo.push_back(e->right.get());
            if (e->left) todo.push_back(e->left.get());
        }
    }

    bool isFunction(const std::string& name) {
        int p = findProcedure(in_, name);
        return p >= 0 && in_.procs[static_cast<std::size_t>(p)].isFunction;
    }

    Interpreter& in_;
    const TokenList& tokens_;
    std::vector<Warning> out_;
    std::unordered_set<std::string> assigned_;   // scalar names, exact case
    std::unordered_set<std::string> containers_; // array / dictionary names, lower case
    std::unordered_set<std::string> reported_;   // one warning per name
};

} // namespace

int checkProgram(Interpreter& in, std::string source) {
    TokenList tokens = parseSource(in, std::move(source));
    // run() hands back the warnings by value, so the loop does not rely on the Checker temporary.
    // Syntax errors do not stop the check: what was parsed is still examined.
    for (const Warning& w : Checker(in, tokens).run()) {
        in.con.writeDiagnostic("Warning: " + w.text);
        std::string place = in.lines.placeLine(w.line, in.con.diagnosticWidth());
        if (!place.empty()) in.con.writeDiagnostic(place, true);
    }
    in.con.flush();
    // Warnings have no effect on the status.
    return in.syntaxErrors != 0 ? 1 : 0;
}

} // namespace qv
