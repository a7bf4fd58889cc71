/*
 * Hands the command line to runMain with a terminal console, which outlives the sound made from
 * it.
 */
#include <memory>
#include <string>
#include <vector>

#include "console/terminal_console.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    qv::TerminalConsole console;
    std::unique_ptr<qv::Sound> sound = qv::makeSound(console);
    return qv::runMain(args, console, *sound);
}
