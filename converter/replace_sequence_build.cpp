// Building a replace sequence: which steps replace-all refuses, which can
// interact, the code matcher and the one pass, once per set of steps. Kept
// apart from the lines' work: the fuzzing build traces the comparisons of
// that work but not those of the build's loops (see converter/CMakeLists.txt).
#include "converter/replace_sequence.h"

#include <algorithm>

#include "converter/text_ops.h"

namespace tagloom {
namespace {

bool HasLowerCase(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// True when an occurrence of code in some line can share a character with a
// copy of text in that line: code holds text, text holds code, or a start of
// one is an end of the other. Put otherwise: text laid over code at some
// shift, sharing at least one place, agrees with it wherever they meet.
bool CanOverlap(std::string_view code, std::string_view text) {
  if (code.empty() || text.empty()) return false;
  const auto codeSize = static_cast<std::ptrdiff_t>(code.size());
  const auto textSize = static_cast<std::ptrdiff_t>(text.size());
  // text[j] lies over code[shift + j].
  for (std::ptrdiff_t shift = 1 - textSize; shift < codeSize; ++shift) {
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(0, -shift);
    const std::ptrdiff_t to = std::min(textSize, codeSize - shift);
    std::ptrdiff_t j = from;
    while (j < to && text[static_cast<std::size_t>(j)] == code[static_cast<std::size_t>(shift + j)]) ++j;
    if (j == to) return true;
  }
  return false;
}

// The same, quicker for many pairs: each way of overlapping puts the first or
// last character of code into text, or the first of text into code, and
// where none is there the answer comes without comparing.
bool CanOverlap(std::string_view code, const CharacterSet& codeCharacters, std::string_view text,
                const CharacterSet& textCharacters) {
  if (code.empty() || text.empty()) return false;
  if (!textCharacters.Contains(code.front()) && !textCharacters.Contains(code.back()) &&
      !codeCharacters.Contains(text.front())) {
    return false;
  }
  return CanOverlap(code, text);
}

// What a step leaves in the line is its replacement, whole or cut at the
// end of the line, between pieces of the line that were there before. A
// new occurrence of a later find text must overlap a copy of the
// replacement, unless there is none: with an empty replacement the pieces
// meet and anything can form. Nor may the step's own find text overlap
// its replacement, or later rounds could leave parts of copies behind.
// Per step: whether a change it makes can bring new find texts of its own
// or of later steps. The keys from each step on are first tested together,
// so that a replacement far from all of them costs no pair of texts.
std::vector<bool> SearchAfter(const std::vector<PreparedReplace>& steps) {
  std::vector<std::string_view> keys;
  std::vector<CharacterSet> keyCharacters;
  for (const PreparedReplace& step : steps) {
    keys.push_back(step.key());
    keyCharacters.emplace_back(keys.back());
  }
  // fromHere[step]: the keys of step and of every later one.
  std::vector<KeyEnds> fromHere(steps.size() + 1);
  for (std::size_t step = steps.size(); step-- > 0;) {
    fromHere[step] = fromHere[step + 1];
    fromHere[step].Add(keys[step]);
  }
  std::vector<bool> searchAfter;
  searchAfter.reserve(steps.size());
  for (std::size_t step = 0; step < steps.size(); ++step) {
    const std::string inserted = UpperCaseString(steps[step].replacement());
    const CharacterSet insertedCharacters(inserted);
    bool search = inserted.empty();
    if (!search && fromHere[step].MayOverlap(inserted, insertedCharacters)) {
      for (std::size_t later = step; later < steps.size() && !search; ++later) {
        search = CanOverlap(keys[later], keyCharacters[later], inserted, insertedCharacters);
      }
    }
    searchAfter.push_back(search);
  }
  return searchAfter;
}

}  // namespace

PreparedReplace::PreparedReplace(std::string_view find, std::string_view replacement)
    : find_(find),
      key_(UpperCaseString(find)),
      replacement_(replacement),
      refused_(find.empty() || find.size() > TextLine::kLimit || EqualsIgnoringCase(find, replacement)) {
  const bool overlaps = !replacement.empty() && CanOverlap(key_, UpperCaseString(replacement));
  // Letters a to z of the replacement go into the shadow unfolded and
  // never match. When no occurrence can overlap a copy of the
  // replacement anyway, or it has no such letters, the shadow is
  // UpperCase of the line wherever an occurrence can be: the line itself
  // is searched, folding as it is read.
  shadowed_ = overlaps && HasLowerCase(replacement);
  // An occurrence can reach into a copy of the replacement, or across
  // the gap where the find text was removed.
  reachesIn_ = replacement.empty() || overlaps;
  if (!key_.empty()) {
    first_ = static_cast<unsigned char>(key_.front());
    firstLower_ = (first_ >= 'A' && first_ <= 'Z') ? static_cast<unsigned char>(first_ - 'A' + 'a') : first_;
  }
}

std::vector<PreparedReplace> ReplaceSequence::Effective(const std::vector<ReplaceStep>& steps) {
  std::vector<PreparedReplace> kept;
  for (const ReplaceStep& step : steps) {
    PreparedReplace prepared(step.find, step.replacement);
    if (!prepared.refused()) kept.push_back(std::move(prepared));  // a refused step never changes a line
  }
  return kept;
}

std::vector<std::string_view> ReplaceSequence::Codes(const std::vector<std::string_view>& probes) const {
  std::vector<std::string_view> codes;
  for (const PreparedReplace& step : steps_) codes.push_back(step.find());
  codes.insert(codes.end(), probes.begin(), probes.end());
  return codes;
}

std::vector<OnePassReplace::Step> ReplaceSequence::OnePassSteps() const {
  std::vector<OnePassReplace::Step> steps;
  for (const PreparedReplace& step : steps_) steps.push_back({step.key(), step.replacement()});
  return steps;
}

ReplaceSequence::ReplaceSequence(const std::vector<ReplaceStep>& steps, const std::vector<std::string_view>& probes)
    : steps_(Effective(steps)),
      searchAfter_(SearchAfter(steps_)),
      probeCount_(probes.size()),
      matcher_(Codes(probes)),
      onePass_(OnePassSteps(), searchAfter_) {
  for (std::string_view code : Codes(probes)) {
    codeLength_.push_back(static_cast<int>(code.size()));
    longestCode_ = std::max(longestCode_, codeLength_.back());
    keys_.push_back(UpperCaseString(code));
    keyEnds_.Add(keys_.back());
  }
  for (const std::string& key : keys_) {
    for (std::size_t i = 1; i < key.size(); ++i) {
      joins_.set(static_cast<std::size_t>(static_cast<unsigned char>(key[i - 1])) * 256 +
                 static_cast<unsigned char>(key[i]));
    }
  }
}

bool ReplaceSequence::Meets(std::string_view text) const {
  const std::string inserted = UpperCaseString(text);
  const CharacterSet insertedCharacters(inserted);
  if (!keyEnds_.MayOverlap(inserted, insertedCharacters)) return false;
  return std::any_of(keys_.begin(), keys_.end(), [&](const std::string& key) {
    return CanOverlap(key, CharacterSet(key), inserted, insertedCharacters);
  });
}

}  // namespace tagloom
