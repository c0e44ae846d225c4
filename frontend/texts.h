// The program's fixed outputs besides the runs: banner, help text, the two
// code listings and the template document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "converter/code_table.h"
#include "converter/console.h"

namespace tagloom {

// The banner's credit line (its third line).
inline constexpr std::string_view kBannerCredit = "Plain text with backslash codes to HTML, and back again.";

// buildWord names the platform: "(Linux", "(Windows", "(DOS", "(OS/2".
void WriteBanner(Console& console, std::string_view buildWord);
void WriteHelpText(Console& console);
// /LIST: the own codes of the active rows.
void WriteOwnCodeListing(Console& console, const CodeTable& table);
// /CODE and /?: numbered active rows, then the six auto codes.
void WriteCodeListing(Console& console, const CodeTable& table);
// /TEMP: parameters 2 and later, if any, form the title.
void WriteTemplate(Console& console, const std::vector<std::string>& parameters);

}  // namespace tagloom
