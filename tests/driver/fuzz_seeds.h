// The cases as seed inputs of the fuzzers, so that their corpora grow with
// the cases instead of being kept by hand.
#pragma once

#include <string>

#include "case_file.h"

namespace tagloom::cases {

// Writes into directory/translator, line_reader, configuration and dispatch
// one seed per case that has something for that fuzzer, in the fuzzer's
// input format, and seeds made of the bundled examples (tour.txt and
// TAGLOOM.INI in the examples directory). Returns the number of seeds.
int WriteFuzzCorpus(const CaseSet& set, const std::string& examples, const std::string& directory);

}  // namespace tagloom::cases
