#include "converter/replace_sequence.h"

#include <algorithm>
#include <type_traits>

#include "converter/check.h"
#include "converter/replace.h"
#include "converter/text_ops.h"
#include "converter/word_ops.h"

namespace tagloom {

int PreparedReplace::Search(std::string_view text, int first, int last, bool folding) const {
  const int keySize = static_cast<int>(key_.size());
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(text.size()) - keySize);
  if (first > last) return -1;
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const past = base + last + 1;
  for (const unsigned char* p = base + first; p != past; ++p) {
    std::size_t k = 0;
    if (past - p > 1) {  // with one place left, just compare
      p = FindEitherByte(p, past, first_, firstLower_);
      if (p == past) return -1;
      if (folding) k = 1;  // the first character matches in one case or the other
    }
    if (folding) {
      while (k < key_.size() && UpperCase(static_cast<char>(p[k])) == key_[k]) ++k;
    } else {
      while (k < key_.size() && static_cast<char>(p[k]) == key_[k]) ++k;
    }
    if (k == key_.size()) return static_cast<int>(p - base);
  }
  return -1;
}

void PreparedReplace::StartSpan(ChangedSpan& span, int position) {
  span.first = position;
  span.end = position;
  span.shift = 0;
  span.rounds = 0;
}

// The changed span grows with every round: from the round's position it
// covers the inserted text and, when the span already reached past the
// removed text, what of it follows (moved by the difference in length).
void PreparedReplace::NoteRound(ChangedSpan& span, int position) const {
  const int keySize = static_cast<int>(key_.size());
  const int replacementSize = static_cast<int>(replacement_.size());
  if (span.rounds < ChangedSpan::kLogSize) span.log[span.rounds] = {position, keySize, replacementSize};
  ++span.rounds;
  const int movedEnd = span.end > position + keySize ? span.end - keySize + replacementSize : 0;
  span.first = std::min(span.first, position);
  span.end = std::max(position + replacementSize, movedEnd);
  span.shift += replacementSize - keySize;
}

// After a round at position: where the next round is, searched within the
// bounds that Apply's comment gives (last moves with them), or -1 when the
// rounds end: no occurrence is left, the next one is where this round was
// (the progress test), or rounds says to stop.
template <typename Line, typename SearchText>
int PreparedReplace::NextRound(Line& target, SearchText search, ReplaceRounds& rounds, std::uint32_t count,
                               int position, int& last) const {
  const int keySize = static_cast<int>(key_.size());
  const int replacementSize = static_cast<int>(replacement_.size());
  int following = -1;
  const int reachingLast = position + replacementSize - 1;
  if (last >= position + keySize) {
    last = std::max(last + replacementSize - keySize, reachingLast);
    following = search(reachesIn_ ? position - keySize + 1 : position + replacementSize, last);
  } else if (reachesIn_) {
    last = reachingLast;
    following = search(position - keySize + 1, last);
  }
  if (following == position) return -1;
  if (following >= 0 &&
      !rounds.GoOn(target, count, static_cast<std::size_t>(position), static_cast<std::size_t>(following))) {
    return -1;
  }
  return following;
}

// The rounds of ReplaceAll, with the key folded and the refusals checked
// once. What else is known keeps each search short:
// - Each round's occurrence is the first one in the shadow, and the shadow
//   before it does not change, so after the round no occurrence begins more
//   than key size - 1 characters before the round's position; the search
//   for the next one starts there.
// - After the round, an occurrence either reaches into the inserted text
//   (so it begins before the end of that text, or before the round's
//   position when nothing was inserted) or is an older one that followed
//   the removed text: the bound on the last occurrence moves accordingly,
//   and where none can reach in (reachesIn_), only the older ones are left
//   to look for. An occurrence in the shadow is one in UpperCase of the
//   line too, so the caller's bounds hold for both.
// - Unless the constructor found otherwise (shadowed_), searching the line
//   with folding finds what searching the shadow finds.
template <typename Line>
std::uint32_t PreparedReplace::Apply(Line& target, int first, int last, ChangedSpan& span) const {
  const int keySize = static_cast<int>(key_.size());
  const int replacementSize = static_cast<int>(replacement_.size());
  if (refused_ || static_cast<int>(target.size()) < keySize) return 0;
  if (first == last && !shadowed_ && !reachesIn_) {
    // One place to look and nothing to look for after it: a line holds the
    // find text there once, or not at all.
    if (Search(target, first, last, true) < 0) return 0;
    target.Replace(static_cast<std::size_t>(first), key_.size(), replacement_);
    span.SetOneEdit(first, keySize, replacementSize);
    return 1;
  }
  if constexpr (std::is_same_v<Line, LongLine>) {
    if (!shadowed_ && target.size() >= kRebuildFrom) return ApplyRebuilding(target, first, last, span);
  }
  Line shadow;
  if (shadowed_) {
    shadow = target;
    UpperCaseCopy(shadow.data(), shadow.size(), shadow.data());
  }
  auto search = [&](int from, int to) { return shadowed_ ? Search(shadow, from, to, false) : Search(target, from, to, true); };

  int position = search(first, last);
  if (position < 0) return 0;
  StartSpan(span, position);
  ReplaceRounds rounds(target, key_, replacement_);
  std::uint32_t count = 0;
  while (position >= 0) {
    ++count;
    NoteRound(span, position);
    target.Replace(static_cast<std::size_t>(position), key_.size(), replacement_);
    if (shadowed_) shadow.Replace(static_cast<std::size_t>(position), key_.size(), replacement_);

    position = NextRound(target, search, rounds, count, position, last);
  }
  return count;
}

// The rounds of Apply above on a long line. Each round's Replace would move
// the whole rest of the line, which over many occurrences is quadratic in the
// line's length. The rounds go from left to right: the next occurrence never
// begins more than key size - 1 characters before the last round's position.
// So the line as it is now is kept in three pieces: built (final up to the
// last round, but the end may still be reached into), carried (a few
// characters given back from built, or left over from a removal), and the
// rest of the original line from rest on, which no round has touched. Every
// character is copied into built about once; the line is swapped in at the
// end. The rounds, the bounds, the span and the cut at the limit are those of
// Apply: after a round that goes past the limit the line is cut there and no
// further round is made, as Apply's GoOn would stop it.
std::uint32_t PreparedReplace::ApplyRebuilding(LongLine& target, int first, int last, ChangedSpan& span) const {
  const int keySize = static_cast<int>(key_.size());
  const std::string_view original = target.view();
  LineString built;
  built.reserve(original.size() + original.size() / 8 + 64);
  std::string carried;
  std::size_t rest = 0;  // where the untouched original continues
  std::size_t size = original.size();
  // Where the original's rest begins in the line as it is now.
  auto restStart = [&] { return built.size() + carried.size(); };

  // Search over the three pieces: an occurrence that begins in built or
  // carried ends within key size - 1 characters of the rest, which a small
  // window holds; from the rest on, the original is searched as it is.
  auto search = [&](int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(size) - keySize);
    if (from > to) return -1;
    const auto boundary = static_cast<int>(restStart());
    if (from < boundary) {
      const auto at = static_cast<std::size_t>(from);
      std::string window;
      if (at < built.size()) window.append(built.data() + at, built.size() - at);
      window.append(carried, at > built.size() ? at - built.size() : 0);
      window.append(original.substr(rest, static_cast<std::size_t>(keySize - 1)));
      const int found = Search(window, 0, std::min(to, boundary - 1) - from, true);
      if (found >= 0) return from + found;
      from = boundary;
      if (from > to) return -1;
    }
    const int shift = static_cast<int>(rest) - boundary;  // from the line as it is now into the original
    const int found = Search(original, from + shift, to + shift, true);
    return found < 0 ? -1 : found - shift;
  };
  // Makes built the line up to at, with carried and the rest after it.
  auto buildTo = [&](std::size_t at) {
    if (at < built.size()) {
      carried.insert(0, built.data() + at, built.size() - at);
      built.resize(at);
    } else if (at < restStart()) {
      const std::size_t take = at - built.size();
      built.append(carried.data(), take);
      carried.erase(0, take);
    } else {
      const std::size_t fromRest = at - restStart();
      built.append(carried.data(), carried.size());
      carried.clear();
      built.append(original.substr(rest, fromRest));
      rest += fromRest;
    }
  };

  int position = search(first, last);
  if (position < 0) return 0;
  StartSpan(span, position);
  ReplaceRounds rounds(target, key_, replacement_);
  std::uint32_t count = 0;
  bool cut = false;
  while (position >= 0) {
    ++count;
    NoteRound(span, position);

    buildTo(static_cast<std::size_t>(position));
    const std::size_t fromCarried = std::min(carried.size(), key_.size());
    carried.erase(0, fromCarried);
    rest += key_.size() - fromCarried;
    built.append(replacement_);
    size = size - key_.size() + replacement_.size();
    if (size > target.limit()) {
      cut = true;
      break;
    }

    position = NextRound(target, search, rounds, count, position, last);
  }
  built.append(carried.data(), carried.size());
  built.append(original.substr(rest));
  TAGLOOM_CHECK(built.size() == size);
  if (cut) {
    built.resize(target.limit());
    target.MarkHitLimit();
  }
  target.Swap(built);
  return count;
}

bool ReplaceSequence::List(std::string_view line, OccurrenceList& occurrences, std::size_t from) const {
  if (!matcher_.exact()) return false;
  matcher_.ListAll(line, occurrences, from);
  return true;
}

bool ReplaceSequence::AnyProbe(const OccurrenceList& occurrences) const {
  return std::any_of(occurrences.begin(), occurrences.end(),
                     [&](const Occurrence& occurrence) { return occurrence.code >= steps_.size(); });
}

template <typename Line>
void ReplaceSequence::Apply(Line& line, const OccurrenceList& occurrences, bool textOrder) const {
  if (occurrences.empty()) return;  // the usual line: no code at all
  if (useOnePass_ && onePass_.kind() != OnePassReplace::Kind::kNone) {
    const std::size_t done = onePass_.Run(line, LineLimit(line), occurrences, result_, textOrder);
    if constexpr (std::is_same_v<Line, LongLine>) {
      line.Swap(result_);  // the old characters are the next result's space
      // A LongLine learns that it hit its limit, which the one pass cut at.
      if (onePass_.LastRunCut()) line.MarkHitLimit();
    } else {
      line.Assign(result_);
    }
    if (done == steps_.size()) return;
    // The rest step by step, from a fresh look at the line.
    CodeSet found;
    CodePlaces places;
    matcher_.FindAll(line, found, places);
    ApplyStepByStep(line, found, places, done);
    return;
  }
  CodeSet found;
  CodePlaces places;
  for (const Occurrence& occurrence : occurrences) {
    if (!found.Contains(occurrence.code)) {
      found.Add(occurrence.code);
      places.first[occurrence.code] = occurrence.start;
    }
    places.last[occurrence.code] = occurrence.start;  // they come in order
  }
  ApplyStepByStep(line, found, places, 0);
}

template <typename Line>
void ReplaceSequence::Apply(Line& line, bool textOrder) const {
  if (!matcher_.exact()) {
    CodeSet found;
    CodePlaces places;
    matcher_.FindAll(line, found, places);
    ApplyStepByStep(line, found, places, 0);
    return;
  }
  occurrences_.clear();
  matcher_.ListAll(line, occurrences_);
  Apply(line, occurrences_, textOrder);
}

template <typename Line>
void ReplaceSequence::ApplyStepByStep(Line& line, CodeSet found, CodePlaces& places,
                                      std::size_t firstStep) const {
  if (found.empty()) return;
  for (std::size_t step = found.NextFrom(firstStep); step < steps_.size(); step = found.NextFrom(step + 1)) {
    ChangedSpan span;
    if (steps_[step].Apply(line, places.first[step], places.last[step], span) == 0) continue;
    // Where no later find text can overlap the inserted text, no search is needed.
    Follow(line, span, step + 1, steps_.size(), searchAfter_[step], found, places);
  }
}

// The places move with the text. A bound before a change stays and one
// after it moves by the change in length. A first occurrence that reached
// into the change is gone, and any later one begins no earlier than a code
// can reach into the change; a last occurrence that reached into it is
// gone, and those left end before it. New occurrences reach into the span,
// so they begin at from or later and before span.end; the search finds them.
// With too many rounds for the log, the whole span counts as one change.
void ReplaceSequence::Follow(std::string_view line, const ChangedSpan& span, std::size_t firstCode,
                             std::size_t lastCode, bool search, CodeSet& found, CodePlaces& places) const {
  const int from = std::max(span.first - (longestCode_ - 1), 0);
  if (span.rounds <= ChangedSpan::kLogSize) {
    found.ForEachIn(firstCode, lastCode, [&](std::size_t code) {
      int& first = places.first[code];
      int& last = places.last[code];
      const int length = codeLength_[code];
      for (int round = 0; round < span.rounds; ++round) {
        const ChangedSpan::Edit& edit = span.log[round];
        const int after = edit.position + edit.removed;
        if (first + length > edit.position) {
          first = first >= after ? first + edit.inserted - edit.removed : edit.position - length + 1;
        }
        if (last >= after) {
          last += edit.inserted - edit.removed;
        } else if (last + length > edit.position) {
          last = edit.position - length;
        }
      }
    });
  } else {
    const int oldEnd = span.end - span.shift;
    found.ForEachIn(firstCode, lastCode, [&](std::size_t code) {
      int& first = places.first[code];
      int& last = places.last[code];
      if (first + codeLength_[code] > span.first) first = first >= oldEnd ? first + span.shift : from;
      if (last >= oldEnd) {
        last += span.shift;
      } else if (last + codeLength_[code] > span.first) {
        last = span.end - 1;  // pieces of the old line between the changes may hold some
      }
    });
  }
  if (search) {
    matcher_.FindFrom(line, static_cast<std::size_t>(from), static_cast<std::size_t>(std::max(span.end, from)),
                      found, places);
  }
}

template std::uint32_t PreparedReplace::Apply(TextLine&, int, int, ChangedSpan&) const;
template std::uint32_t PreparedReplace::Apply(LongLine&, int, int, ChangedSpan&) const;
template void ReplaceSequence::Apply(TextLine&, const OccurrenceList&, bool) const;
template void ReplaceSequence::Apply(LongLine&, const OccurrenceList&, bool) const;
template void ReplaceSequence::Apply(TextLine&, bool) const;
template void ReplaceSequence::Apply(LongLine&, bool) const;

}  // namespace tagloom
