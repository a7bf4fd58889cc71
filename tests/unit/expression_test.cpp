// The expression parser: the trees it builds, where it stops, what it
// reports, and the bound on nesting.
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Prefix form: op(left, right), not(x), name[args] for calls, "_" for an
// absent node.
std::string dump(const Expr* e) {
    // An operand that failed to parse leaves a null child, so "1 +" dumps as "+(1, _)" instead of
    // crashing on a missing node.
    if (!e) return "_";
    switch (e->kind) {
    case ExprKind::Number: return numberToText(e->num);
    // The text goes in as it is, without escaping, so a quote inside a string would make the dump
    // ambiguous.
    case ExprKind::String: return "\"" + e->text + "\"";
    case ExprKind::Variable: return e->var.name;
    case ExprKind::Boolean: return e->boolValue ? "TRUE" : "FALSE";
    case ExprKind::Imaginary: return "im(" + numberToText(e->num) + ")";
    case ExprKind::Rational:
        return "rat(" + std::to_string(e->rnum) + "/" + std::to_string(e->rden) + ")";
    // Not keeps its single operand in right and needs its own form. Unary minus has none: the
    // parser builds it as a subtraction from 0, so "-x" dumps as "-(0, x)".
    case ExprKind::Operator:
        if (e->op == Op::Not) return "not(" + dump(e->right.get()) + ")";
        return std::string(opText(e->op)) + "(" + dump(e->left.get()) + ", " +
               dump(e->right.get()) + ")";
    case ExprKind::Call: {
        std::string s = e->text + "[";
        // The separator goes before each argument but the first, so a call without arguments gives
        // "f[]" with no stray comma.
        for (std::size_t i = 0; i < e->args.size(); ++i)
            s += (i ? ", " : "") + dump(e->args[i].get());
        return s + "]";
    }
    }
    return "?";
}

// One expression parsed from source, with what the parser printed, the
// errors it counted and the token it stopped at.
struct Parsed {
    std::string tree;
    std::string messages;
    int64_t errors = 0;
    std::string rest; // text of the token after the expression
};

// dumpTree false: no tree (dump recurses along a chain of any length). It
// runs on the stack the interpreter runs on.
Parsed parse(const std::string& source, bool dumpTree = true) {
    Parsed out;
    // Parsing recurses for nested source, and the tree is freed when e goes out of scope at the
    // end of the lambda, so both happen on the large stack. Only the plain values in out leave it.
    runOnLargeStack([&] {
        RecordingConsole con;
        auto snd = makeFallbackSound(con);
        Interpreter in(con, *snd, true);
        TokenList toks = tokenize(source);
        Parser p(in, toks);
        ExprPtr e = p.parseExpression();
        // The values follow the field order of Parsed. peek() reads the stopping token, whose text
        // is empty at the end of the source; the tests use that to tell that everything was
        // consumed.
        out = {dumpTree ? dump(e.get()) : std::string(), con.text(), in.syntaxErrors,
               p.peek().text};
        return 0;
    });
    return out;
}

// The second string is the bare dump in one test and "tree|next token" in another.
struct TreeCase {
    std::string source;
    std::string tree;
};

TEST(ExpressionParser, PrecedenceAndShapes) {
    // The deeper node binds tighter: "a & b + c" puts + below &, while "a <= b & c" puts & below
    // the comparison. Power groups to the right and binds tighter than a minus on its left, so "-x
    // ^ 2" is 0 minus the power. Unary plus and parentheses leave no node, and spellings such as
    // MOD and % share one operator.
    const TreeCase cases[] = {
        {"1 + 2 * 3", "+(1, *(2, 3))"},
        {"10 - 4 - 3", "-(-(10, 4), 3)"},
        {"a & b + c", "&(a, +(b, c))"},
        {"a = 1 OR b = 2 AND c", "or(=(a, 1), and(=(b, 2), c))"},
        {"a xor b or c and d", "or(xor(a, b), and(c, d))"},
        {"7 MOD 3", "mod(7, 3)"},
        {"7 % 3", "mod(7, 3)"},
        {"7 mod 3", "mod(7, 3)"},
        {"7 DIV 2", "\\(7, 2)"},
        {"7 \\ 2 * 3 / 4", "/(*(\\(7, 2), 3), 4)"},
        {"-x ^ 2", "-(0, ^(x, 2))"},
        {"x ^ -2", "^(x, -(0, 2))"},
        {"2 ^ 3 ^ 2", "^(2, ^(3, 2))"},
        {"2 ** 3", "^(2, 3)"},
        {"+ - + 5", "-(0, 5)"},
        {"a - -b", "-(a, -(0, b))"},
        {"NOT NOT x", "not(not(x))"},
        {"NOT a = b", "not(=(a, b))"},
        {"not a and b", "and(not(a), b)"},
        {"a == b", "=(a, b)"},
        {"a = b", "=(a, b)"},
        {"a != b", "<>(a, b)"},
        {"a <> b", "<>(a, b)"},
        {"a <= b & c", "<=(a, &(b, c))"},
        {"(1 + 2) * 3", "*(+(1, 2), 3)"},
        {"3/4r", "rat(3/4)"},
        {"6/8r", "rat(3/4)"},
        {"0.5r", "rat(1/2)"},
        {"4r", "rat(4/1)"},
        {"2.5i", "im(2.5)"},
        {"3J", "im(3)"},
        {"1e", "1"},
        {".5", "0.5"},
        {"TRUE", "TRUE"},
        {"True", "TRUE"},
        {"false", "FALSE"},
        {"PI", "PI"},
        {"LEN(a$)", "len[a$]"},
        {"SUM(v())", "sum[\"v\"]"},
        {"EOF(#1)", "eof[1]"},
        {"f()", "f[]"},
        {"Foo(1, x + 1, \"s\")", "foo[1, +(x, 1), \"s\"]"},
        {"pts(2).X", "pts.x[2]"},
        {"P.X", "P.X"},
        {"\"text\" + 1", "+(\"text\", 1)"},
    };
    for (const TreeCase& c : cases) {
        Parsed r = parse(c.source);
        EXPECT_EQ(r.tree, c.tree) << c.source;
        EXPECT_EQ(r.messages, "") << c.source;
        EXPECT_EQ(r.errors, 0) << c.source;
        // Without this check a parser that stopped early could still pass, as the tree of the part
        // it read may look right.
        EXPECT_EQ(r.rest, "") << c.source << " did not reach the end";
    }
}

TEST(ExpressionParser, StopsWhereTheExpressionEnds) {
    // Stopping is no error here: the caller gets the next token. Comparisons don't chain, so "a <
    // b < c" ends at the second "<". After "+", NOT is taken as a plain name, which leaves x
    // unread.
    const TreeCase cases[] = {
        // source, then "tree|next token"
        {"x > 1 THEN", ">(x, 1)|THEN"},
        {"1 TO 10", "1|TO"},
        {"a, b", "a|,"},
        {"a : b", "a|:"},
        {"a < b < c", "<(a, b)|<"},
        {"1 + NOT x", "+(1, NOT)|x"},
        {"a.b.c", "a.b|."},
        {"a ) b", "a|)"},
    };
    for (const TreeCase& c : cases) {
        Parsed r = parse(c.source);
        EXPECT_EQ(r.tree + "|" + r.rest, c.tree) << c.source;
        EXPECT_EQ(r.errors, 0) << c.source;
    }
}

TEST(ExpressionParser, ErrorsAndWhatTheyCount) {
    // Messages and the count are compared separately because a message can be printed without
    // being counted, as the rows about a missing field name show.
    struct Case {
        std::string source;
        std::string tree;
        std::string messages;
        int64_t errors;
    };
    // What was parsed before the error is kept: "(1 + 2" still yields the sum. In "x = = ?" the
    // two "=" act as one operator, so the only error is at "?".
    const Case cases[] = {
        {"1 +\n", "+(1, _)", "Unexpected token in expression: '\\n'\n", 1},
        {")", "_", "Unexpected token in expression: ')'\n", 1},
        {"(1 + 2", "+(1, 2)", "Expected token:  5 (got '')\n", 1},
        {"(1\n", "1", "Expected token:  5 (got '\\n')\n", 1},
        {"f(1, 2", "f[1, 2]", "Expected token:  5 (got '')\n", 1},
        {"p.", "_", "Expected field name after '.'\n", 0},
        {"p.(1)", "_", "Expected field name after '.'\n", 0},
        {"a(1).", "a[1]", "Expected field name after array element\n", 0},
        {"x = = ?", "=(x, _)", "Unexpected token in expression: '?'\n", 1},
        {"a--b", "a", "", 0}, // "--" is not a double minus: the expression ends
    };
    for (const Case& c : cases) {
        Parsed r = parse(c.source);
        EXPECT_EQ(r.tree, c.tree) << c.source;
        EXPECT_EQ(r.messages, c.messages) << c.source;
        EXPECT_EQ(r.errors, c.errors) << c.source;
    }
}

TEST(ExpressionParser, AtMostSixteenArguments) {
    // The closing parenthesis is left off so that the same text serves for both the accepted call
    // and the one with an argument too many.
    std::string sixteen = "f(1";
    for (int i = 2; i <= 16; ++i) {
        sixteen += ',';
        sixteen += std::to_string(i);
    }
    Parsed ok = parse(sixteen + ")");
    EXPECT_EQ(ok.errors, 0);
    EXPECT_EQ(ok.rest, "");

    // The 17th argument is not parsed: ")" is expected where it starts.
    Parsed over = parse(sixteen + ", 17)");
    EXPECT_EQ(over.messages, "Expected token:  5 (got '17')\n");
    EXPECT_EQ(over.errors, 1);
    EXPECT_EQ(over.tree.substr(0, 4), "f[1,");
    // The arguments 1 to 16 never produce the digits "17" in the dump, so finding them would mean
    // the extra argument got into the tree.
    EXPECT_EQ(over.tree.find("17"), std::string::npos);
}

std::string repeated(const std::string& piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
}

TEST(ExpressionParser, NestingBeyondTheBoundIsOneCountedError) {
    // The whole output is compared with this one line, so a second report while the recursion
    // unwinds would fail the test.
    const std::string tooDeep = "Expression too deeply nested (more than 10000 levels)\n";
    struct Case {
        std::string name;
        std::string source;
    };
    // Each row recurses by a different route: parentheses, prefix operators, call arguments and
    // the right operand of a power. The minus signs are spaced because "--" would end the
    // expression.
    const Case cases[] = {
        {"10001 parentheses", std::string(10001, '(') + "1" + std::string(10001, ')')},
        {"100000 parentheses", std::string(100000, '(') + "1" + std::string(100000, ')')},
        {"10001 NOTs", repeated("NOT ", 10001) + "x"},
        {"10001 unary minus", repeated("- ", 10001) + "1"},
        {"100000 nested calls", repeated("f(", 100000) + "1" + std::string(100000, ')')},
        {"10001 powers", "2" + repeated("^2", 10001)},
    };
    for (const Case& c : cases) {
        // The line end and PRINT are added to show how far the skipping goes: it must stop at the
        // line end and leave the next statement alone.
        Parsed r = parse(c.source + "\nPRINT", false);
        EXPECT_EQ(r.messages, tooDeep) << c.name;
        EXPECT_EQ(r.errors, 1) << c.name;
        EXPECT_EQ(r.rest, "\\n") << c.name << ": the rest of the line is skipped";
    }
    // At the bound nothing is reported.
    Parsed fine = parse(std::string(10000, '(') + "1" + std::string(10000, ')'));
    // Parentheses add no nodes, so even 10000 of them leave a single number that is cheap to dump.
    EXPECT_EQ(fine.tree, "1");
    EXPECT_EQ(fine.errors, 0);
    for (const std::string& deep :
         {repeated("NOT ", 10000) + "x", repeated("- ", 10000) + "1", "2" + repeated("^2", 10000),
          repeated("f(", 10000) + "1" + std::string(10000, ')')}) {
        Parsed r = parse(deep, false);
        // Ten characters are enough to tell the sources apart without filling a failure message
        // with thousands of repeats.
        EXPECT_EQ(r.errors, 0) << deep.substr(0, 10);
        EXPECT_EQ(r.rest, "") << deep.substr(0, 10);
    }
}

TEST(ExpressionParser, ChainsOfAnyLengthAreNoNesting) {
    // Left-associative chains are built in a loop: 100000 terms parse (and
    // free) without reaching the nesting bound.
    const std::string ops[] = {"+1", "-1", "*1", " MOD 3", " & \"a\"", " AND 1", " OR 1"};
    for (const std::string& op : ops) {
        Parsed r = parse("1" + repeated(op, 100000), false);
        EXPECT_EQ(r.errors, 0) << op;
        EXPECT_EQ(r.messages, "") << op;
        EXPECT_EQ(r.rest, "") << op;
    }
    // A short chain is dumped to check the shape that the long ones leave out: the earliest pair
    // is deepest, so the subtraction runs from left to right.
    EXPECT_EQ(parse("1 - 2 - 3 - 4").tree, "-(-(-(1, 2), 3), 4)");
}

TEST(ParserFrame, CountStopsAt65535ButBlockErrorsAddBeyond) {
    RecordingConsole con;
    auto snd = makeFallbackSound(con);
    Interpreter in(con, *snd, true);
    std::string source;
    // Each line holds one stray ")", giving 65540 errors, five more than the count takes.
    for (int i = 0; i < 65540; ++i) source += ")\n";
    // The unmatched END IF is counted after the parser's own count has stopped, which brings the
    // total to 65536.
    source += "END IF\n";
    TokenList toks = tokenize(source);
    Parser p(in, toks);
    p.parseProgram();
    EXPECT_EQ(in.syntaxErrors, 65535 + 1); // the resolver's END IF without IF
    // The text is searched, not compared, because the messages for the stray parentheses are in
    // the same output.
    EXPECT_NE(con.text().find("END IF without IF\n"), std::string::npos);
}

} // namespace
} // namespace qv
