// MAT PRINT writes in the current colours, whatever colour the console was
// left in (a COLOR(...) item of PRINT changes the console only).
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

std::string transcriptOf(const std::string& source) {
    RecordingConsole con;
    auto sound = makeFallbackSound(con);
    Interpreter in(con, *sound, true);
    runProgram(in, source);
    return con.transcript();
}

TEST(MatPrint, WritesInTheCurrentColours) {
    const std::string t = transcriptOf("DIM a() = {1, 2}\n"
                                       "COLOR 2, 1\n"
                                       "PRINT COLOR(12);\n"
                                       "MAT PRINT a\n"
                                       "x = MXPRINT(a)\n");
    // COLOR sets 2 on 1; the PRINT item switches the console to 12; the
    // matrix goes back to 2 on 1 before its text (no line end in between:
    // the PRINT ends with a semicolon).
    EXPECT_EQ(t, "{2,1}{12,1}{2,1}1 2 \n1 2 \n");
}

} // namespace
} // namespace qv
