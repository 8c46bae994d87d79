#pragma once
// The tool's one option table: every declaration of every mode, in the order the
// command line is built, with its groups. Each mode reads only its own options.

#include <cstddef>

class OFCommandLine;

namespace nettool {

struct OptionEntry {
  enum Kind { Group, Subgroup, Option };
  Kind kind;
  const char* longName;     // group or subgroup title for those kinds
  const char* shortName;    // "" when none
  int valueCount;
  const char* valueText;
  const char* description;
};

const OptionEntry* optionTable();
std::size_t optionTableSize();
std::size_t optionDeclarationCount();

// Declares the three parameters and every table entry, with the tool's columns.
void declareCommandLine(OFCommandLine& cmd);

}  // namespace nettool
