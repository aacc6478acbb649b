#pragma once
// The two line loggers: the console log (decorated, standard output) and the result log (bare, standard
// output then the result file). Each writes a whole line under its own lock, straight to the file
// descriptors, so a sudden exit loses nothing.
#include <source_location>
#include <string>
#include <string_view>

namespace bm {

// Console log: prefix + "YYYY/MM/DD HH:MM:SS " + file base name + ":" + line + ": " + message.
void configureConsoleLog(std::string prefix, int fd = 1);
void consoleLog(std::string_view message, std::source_location where = std::source_location::current());
// Writes the line, then ends the process with status 1 at once.
[[noreturn]] void consoleFatal(std::string_view message,
                               std::source_location where = std::source_location::current());

// Result log: standard output first, then the file opened by openResultLog (if it opened).
void openResultLog(const std::string& path);
void resultLog(std::string_view line);

// The decorated console line, without writing it (for tests).
std::string formatConsoleLine(std::string_view prefix, std::string_view message, std::string_view file, unsigned line);

}  // namespace bm
