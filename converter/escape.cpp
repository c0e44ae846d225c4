#include "converter/escape.h"

#include <algorithm>

#include "converter/text_ops.h"

namespace tagloom {
namespace {

bool CanBeText(std::string_view htmlCode) { return htmlCode.find_first_of("&<>") == std::string_view::npos; }

void AddUnique(std::vector<std::string>& codes, std::string code) {
  if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(std::move(code));
}

// Marks every character that is part of an occurrence of one of codes.
std::vector<char> CodeCharacters(std::string_view foldedLine, const std::vector<std::string>& codes) {
  std::vector<char> inCode(foldedLine.size(), 0);
  for (const std::string& code : codes) {
    for (std::size_t at = foldedLine.find(code); at != std::string_view::npos; at = foldedLine.find(code, at + 1)) {
      std::fill_n(inCode.begin() + static_cast<std::ptrdiff_t>(at), code.size(), 1);
    }
  }
  return inCode;
}

std::string NumericEntity(char c) { return "&#" + std::to_string(static_cast<unsigned char>(c)) + ";"; }

bool IsPrintableAscii(char c) { return c > ' ' && c < 127; }

// The character an entity at the start of text stands for, and its length;
// only the entities escaping writes (and numeric ones of printable ASCII).
std::size_t EntityAt(std::string_view text, char& character) {
  static constexpr struct {
    std::string_view entity;
    char character;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  for (const auto& named : kNamed) {
    if (text.substr(0, named.entity.size()) == named.entity) {
      character = named.character;
      return named.entity.size();
    }
  }
  if (text.size() < 4 || text[1] != '#') return 0;
  unsigned value = 0;
  std::size_t i = 2;
  for (; i < text.size() && i < 5 && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (i == 2 || i >= text.size() || text[i] != ';' || value <= ' ' || value >= 127) return 0;
  character = static_cast<char>(value);
  return i + 1;
}

}  // namespace

TextEscaper::TextEscaper(const CodeTable& table) {
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    AddUnique(ownCodes_, UpperCaseString(table.OwnCode(row)));
    if (CanBeText(table.HtmlCode(row))) AddUnique(htmlCodes_, UpperCaseString(table.HtmlCode(row)));
  }
  for (const AutoCode& autoCode : kAutoCodes) AddUnique(ownCodes_, UpperCaseString(autoCode.code));
}

std::string TextEscaper::EscapeText(std::string_view line) const {
  // plain marks the characters of the text itself, the ones a numeric
  // entity may stand for: not the codes, not what escaping wrote.
  const std::vector<char> inCode = CodeCharacters(UpperCaseString(line), ownCodes_);
  std::string out;
  std::vector<char> plain;
  out.reserve(line.size() + line.size() / 4);
  plain.reserve(out.capacity());
  auto put = [&](std::string_view text, bool isPlain) {
    out += text;
    plain.insert(plain.end(), text.size(), isPlain ? 1 : 0);
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      put(kBackslashEntity, false);
      ++i;
    } else if (c == '&') {
      put("&amp;", false);
    } else if (c == '<') {
      put("&lt;", false);
    } else if (c == '>') {
      put("&gt;", false);
    } else {
      put(std::string_view(&c, 1), inCode[i] == 0);
    }
  }

  // Every numeric entity takes one plain character away, so this ends.
  // Each code's occurrences are taken in one sweep, then the text is made
  // again once: on a long line, one edit at a time would move the rest of
  // the line for every entity.
  std::vector<char> entity;
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::string& code : htmlCodes_) {
      const std::string folded = UpperCaseString(out);
      entity.assign(out.size(), 0);
      bool any = false;
      for (std::size_t at = folded.find(code); at != std::string::npos; at = folded.find(code, at + 1)) {
        const std::size_t end = at + code.size();
        // One made an entity already breaks this occurrence.
        if (std::find(entity.begin() + static_cast<std::ptrdiff_t>(at), entity.begin() + static_cast<std::ptrdiff_t>(end),
                      1) != entity.begin() + static_cast<std::ptrdiff_t>(end)) {
          continue;
        }
        std::size_t k = at;
        while (k < end && !(plain[k] && IsPrintableAscii(out[k]))) ++k;
        if (k == end) continue;
        entity[k] = 1;
        any = true;
      }
      if (!any) continue;
      changed = true;
      std::string made;
      std::vector<char> madePlain;
      made.reserve(out.size() + out.size() / 8);
      madePlain.reserve(made.capacity());
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (entity[i] == 0) {
          made += out[i];
          madePlain.push_back(plain[i]);
          continue;
        }
        const std::string numeric = NumericEntity(out[i]);
        made += numeric;
        madePlain.insert(madePlain.end(), numeric.size(), 0);
      }
      out = std::move(made);
      plain = std::move(madePlain);
    }
  }
  return out;
}

bool TextEscaper::StartsCode(std::string_view foldedLine, std::size_t at) const {
  const std::string_view rest = foldedLine.substr(at);
  if (rest.size() > 1 && rest[1] == '\\') return true;
  return std::any_of(ownCodes_.begin(), ownCodes_.end(),
                     [&](const std::string& code) { return rest.substr(0, code.size()) == code; });
}

std::string TextEscaper::HideCodeBackslashes(std::string_view line) const {
  if (line.find('\\') == std::string_view::npos) return std::string(line);
  const std::string folded = UpperCaseString(line);
  std::string out;
  out.reserve(line.size() + 8);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && StartsCode(folded, i)) {
      out += kBackslashEntity;
    } else {
      out += line[i];
    }
  }
  return out;
}

std::string TextEscaper::UnescapeText(std::string_view line) const {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    char character = 0;
    const std::size_t length = line[i] == '&' ? EntityAt(line.substr(i), character) : 0;
    if (length == 0) {
      out += line[i];
      continue;
    }
    out += character;
    if (character == '\\') out += '\\';
    i += length - 1;
  }
  return out;
}

}  // namespace tagloom
