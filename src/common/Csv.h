#pragma once
// Cells of the CSV files the program writes (the batch summary, the register's export), which
// clerks open in a spreadsheet.
#include <string>

namespace tpx {

// The bytes that are not UTF-8 shown as \xFF: the text is always valid UTF-8.
std::string Utf8Visible(const std::string& texto);

// A CSV cell: bytes that are not UTF-8 shown as \xFF; a cell that a spreadsheet would take for a
// formula (starting with =, +, -, @, a tab or a carriage return) gets a leading apostrophe; then
// quoted when it holds a comma, a semicolon, a quote, a line break or outer blanks.
std::string CeldaCsv(const std::string& texto);

}  // namespace tpx
