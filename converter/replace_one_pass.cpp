#include "converter/replace_one_pass.h"

#include <algorithm>

#include "converter/check.h"
#include "converter/text_ops.h"

namespace tagloom {

OnePassReplace::OnePassReplace(const std::vector<Step>& steps, const std::vector<bool>& interacts) {
  for (const Step& step : steps) steps_.push_back({std::string(step.key), std::string(step.replacement)});
  const bool allInserting = std::all_of(steps.begin(), steps.end(), [](const Step& s) { return !s.replacement.empty(); });
  const bool allRemoving = std::all_of(steps.begin(), steps.end(), [](const Step& s) { return s.replacement.empty(); });
  const bool noneInteracts = std::none_of(interacts.begin(), interacts.end(), [](bool b) { return b; });
  if (steps.empty()) {
    kind_ = Kind::kNone;
  } else if (allInserting && noneInteracts) {
    kind_ = Kind::kInserting;
  } else if (allRemoving) {
    kind_ = Kind::kRemoving;
  }
  if (kind_ != Kind::kRemoving) return;

  pairClass_.assign(256, 0);
  for (const OwnStep& step : steps_) {
    for (char c : step.key) {
      std::uint8_t& cls = pairClass_[static_cast<unsigned char>(c)];
      if (cls == 0) cls = static_cast<std::uint8_t>(pairClassCount_++);
      if (pairClassCount_ > 255) {  // too many to number in a byte: give up on removing in one pass
        kind_ = Kind::kNone;
        return;
      }
    }
  }
  // Keys are upper-cased; the line is folded when looked up.
  for (unsigned char c = 'a'; c <= 'z'; ++c) pairClass_[c] = pairClass_[c - 'a' + 'A'];
  const std::size_t pairCount = pairClassCount_ * pairClassCount_;
  pairLastStep_.assign(pairCount, 0);
  std::vector<std::vector<PairPlace>> places(pairCount);
  for (std::size_t step = 0; step < steps_.size(); ++step) {
    const std::string_view key = steps_[step].key;
    for (std::size_t i = 1; i < key.size(); ++i) {
      const std::size_t pair = pairClass_[static_cast<unsigned char>(key[i - 1])] * pairClassCount_ +
                               pairClass_[static_cast<unsigned char>(key[i])];
      pairLastStep_[pair] = static_cast<std::uint32_t>(step + 1);
      places[pair].push_back({static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(i - 1)});
    }
  }
  pairFirst_.assign(1, 0);
  for (const std::vector<PairPlace>& list : places) {
    pairPlaces_.insert(pairPlaces_.end(), list.begin(), list.end());
    pairFirst_.push_back(static_cast<std::uint32_t>(pairPlaces_.size()));
  }
}

bool OnePassReplace::AllRemoved(std::int32_t from, std::int32_t to) const {
  const std::vector<std::int32_t>& owner = work_.owner;
  while (from < to) {
    if (owner[static_cast<std::size_t>(from)] == 0) return false;
    const Piece& piece = work_.pieces[static_cast<std::size_t>(owner[static_cast<std::size_t>(from)] - 1)];
    from = piece.start + piece.size;
  }
  return true;
}

bool OnePassReplace::MayJoin(std::string_view text, std::int32_t start, std::int32_t size, std::uint32_t step) const {
  const std::vector<std::int32_t>& owner = work_.owner;
  const std::vector<Piece>& pieces = work_.pieces;
  // The nearest character left before start, and the first one left from the end on.
  std::int32_t before = start - 1;
  while (before >= 0 && owner[static_cast<std::size_t>(before)] != 0) {
    before = pieces[static_cast<std::size_t>(owner[static_cast<std::size_t>(before)] - 1)].start - 1;
  }
  if (before < 0) return false;
  std::int32_t after = start + size;
  const auto textSize = static_cast<std::int32_t>(text.size());
  while (after < textSize && owner[static_cast<std::size_t>(after)] != 0) {
    const Piece& piece = pieces[static_cast<std::size_t>(owner[static_cast<std::size_t>(after)] - 1)];
    after = piece.start + piece.size;
  }
  if (after >= textSize) return false;
  const std::size_t pair = pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(before)])] * pairClassCount_ +
                           pairClass_[static_cast<unsigned char>(text[static_cast<std::size_t>(after)])];
  if (pairLastStep_[pair] <= step) return false;
  // The characters left on either side, outward from where they meet, as
  // far as a find text that holds the pair can reach.
  auto leftAt = [&](std::int32_t from, std::size_t count, std::string& into) {
    into.clear();
    while (from >= 0 && into.size() < count) {
      const std::int32_t id = owner[static_cast<std::size_t>(from)];
      if (id != 0) {
        from = pieces[static_cast<std::size_t>(id - 1)].start - 1;
        continue;
      }
      into.push_back(UpperCase(text[static_cast<std::size_t>(from--)]));
    }
  };
  auto rightAt = [&](std::int32_t from, std::size_t count, std::string& into) {
    into.clear();
    while (from < textSize && into.size() < count) {
      const std::int32_t id = owner[static_cast<std::size_t>(from)];
      if (id != 0) {
        const Piece& piece = pieces[static_cast<std::size_t>(id - 1)];
        from = piece.start + piece.size;
        continue;
      }
      into.push_back(UpperCase(text[static_cast<std::size_t>(from++)]));
    }
  };
  std::string& left = work_.left;    // reversed: left[0] is the character before the meeting place
  std::string& right = work_.right;
  left.clear();
  right.clear();
  for (std::uint32_t i = pairFirst_[pair]; i < pairFirst_[pair + 1]; ++i) {
    const PairPlace& place = pairPlaces_[i];
    if (place.step < step) continue;
    const std::string_view key = steps_[place.step].key;
    const std::size_t leftSize = place.index + 1;
    const std::size_t rightSize = key.size() - leftSize;
    if (left.size() < leftSize) leftAt(before, std::max<std::size_t>(leftSize, 32), left);
    if (right.size() < rightSize) rightAt(after, std::max<std::size_t>(rightSize, 32), right);
    if (left.size() < leftSize || right.size() < rightSize) continue;
    bool same = true;
    for (std::size_t k = 0; k < leftSize && same; ++k) same = key[place.index - k] == left[k];
    for (std::size_t k = 0; k < rightSize && same; ++k) same = key[leftSize + k] == right[k];
    if (same) return true;
  }
  return false;
}

// Walks back from the end over what is left: characters of text one by
// one, replacements whole, the last one possibly only in part.
void OnePassReplace::Cut(std::size_t excess, std::int32_t& end, std::int32_t& tailKept) const {
  const std::vector<std::int32_t>& owner = work_.owner;
  while (excess > 0) {
    TAGLOOM_CHECK(end > 0);
    const std::int32_t id = owner[static_cast<std::size_t>(end - 1)];
    if (id == 0) {
      --end;
      --excess;
      tailKept = -1;
      continue;
    }
    const Piece& piece = work_.pieces[static_cast<std::size_t>(id - 1)];
    TAGLOOM_CHECK(piece.start + piece.size == end);
    const auto visible = static_cast<std::size_t>(tailKept >= 0 ? tailKept
                                                                : static_cast<std::int32_t>(steps_[piece.step].replacement.size()));
    if (visible <= excess) {
      excess -= visible;
      end = piece.start;
      tailKept = -1;
    } else {
      tailKept = static_cast<std::int32_t>(visible - excess);
      excess = 0;
    }
  }
}

bool OnePassReplace::Run(std::string_view text, std::size_t limit, const std::vector<Occurrence>& occurrences,
                         std::string& out) const {
  TAGLOOM_CHECK(kind_ != Kind::kNone);
  TAGLOOM_CHECK(text.size() <= limit);
  Work& work = work_;
  const std::size_t stepCount = steps_.size();
  work.head.assign(stepCount, -1);
  work.tail.resize(stepCount);
  work.next.resize(occurrences.size());
  // Each step's occurrences in the order they end, which for one find text
  // is the order they begin.
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    const std::uint32_t code = occurrences[i].code;
    if (code >= stepCount) continue;
    work.next[i] = -1;
    if (work.head[code] < 0) {
      work.head[code] = static_cast<std::int32_t>(i);
    } else {
      work.next[static_cast<std::size_t>(work.tail[code])] = static_cast<std::int32_t>(i);
    }
    work.tail[code] = static_cast<std::int32_t>(i);
  }
  work.owner.assign(text.size(), 0);
  work.pieces.clear();

  const bool removing = kind_ == Kind::kRemoving;
  std::size_t length = text.size();
  std::int32_t end = static_cast<std::int32_t>(text.size());  // what is left of text ends here
  std::int32_t tailKept = -1;
  for (std::size_t step = 0; step < stepCount; ++step) {
    const auto keySize = static_cast<std::int32_t>(steps_[step].key.size());
    const std::size_t replacementSize = steps_[step].replacement.size();
    std::int32_t lastEnd = -1;  // where the last occurrence this step replaced ended
    for (std::int32_t i = work.head[step]; i >= 0; i = work.next[static_cast<std::size_t>(i)]) {
      const std::int32_t start = occurrences[static_cast<std::size_t>(i)].start;
      TAGLOOM_CHECK(start >= 0 && start + keySize <= static_cast<std::int32_t>(text.size()));
      if (start + keySize > end) break;  // cut off, and so are all after it
      if (start < lastEnd) continue;     // overlaps the one just replaced
      bool taken = false;
      for (std::int32_t k = 0; k < keySize && !taken; ++k) taken = work.owner[static_cast<std::size_t>(start + k)] != 0;
      if (taken) continue;  // an earlier step replaced part of it
      if (removing) {
        // Replace-all stops when the next occurrence begins where the last
        // one was removed.
        if (lastEnd >= 0 && AllRemoved(lastEnd, start)) break;
        if (MayJoin(text, start, keySize, static_cast<std::uint32_t>(step))) return false;
      }
      work.pieces.push_back({start, keySize, static_cast<std::uint32_t>(step)});
      std::fill_n(work.owner.begin() + start, keySize, static_cast<std::int32_t>(work.pieces.size()));
      lastEnd = start + keySize;
      length = length + replacementSize - static_cast<std::size_t>(keySize);
      if (length > limit) {
        Cut(length - limit, end, tailKept);
        length = limit;
      }
    }
  }

  out.clear();
  for (std::int32_t at = 0; at < end;) {
    const std::int32_t id = work.owner[static_cast<std::size_t>(at)];
    if (id == 0) {
      std::int32_t runEnd = at + 1;
      while (runEnd < end && work.owner[static_cast<std::size_t>(runEnd)] == 0) ++runEnd;
      out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(runEnd - at)));
      at = runEnd;
      continue;
    }
    const Piece& piece = work.pieces[static_cast<std::size_t>(id - 1)];
    TAGLOOM_CHECK(piece.start == at);
    const std::string_view replacement = steps_[piece.step].replacement;
    at = piece.start + piece.size;
    out.append(at == end && tailKept >= 0 ? replacement.substr(0, static_cast<std::size_t>(tailKept)) : replacement);
  }
  TAGLOOM_CHECK(out.size() == length);
  return true;
}

}  // namespace tagloom
