#include "converter/translator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "converter/check.h"
#include "converter/edited_line.h"
#include "converter/parts.h"
#include "converter/replace.h"
#include "converter/text_ops.h"
#include "converter/word_ops.h"

namespace tagloom {
namespace {

bool Contains(std::string_view line, std::string_view text) { return Position(text, line) != 0; }

// Whether line holds one of texts (exactly, each of at least two
// characters). A translated line is full of '<', where a search for one
// text stops at every one: here sixteen places at a time are tested for
// the first character of any text, and where one is, for the first two
// characters of every text; only the few places that pass are compared
// whole.
template <std::size_t Count>
bool ContainsAny(std::string_view line, const std::string_view (&texts)[Count]) {
#if defined(__GNUC__)
  const auto* const chars = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  if (size >= 17) {
    word_ops::Block firsts[Count];
    word_ops::Block seconds[Count];
    for (std::size_t i = 0; i < Count; ++i) {
      firsts[i] = word_ops::Block{} + static_cast<unsigned char>(texts[i][0]);
      seconds[i] = word_ops::Block{} + static_cast<unsigned char>(texts[i][1]);
    }
    // The last block ends one before the end, as its neighbour reads the
    // last character.
    for (std::size_t at = 0;; at = std::min(at + 16, size - 17)) {
      const word_ops::Block here = word_ops::LoadBlock(chars + at);
      word_ops::Lanes starts = here == firsts[0];
      for (std::size_t i = 1; i < Count; ++i) starts |= here == firsts[i];
      if (word_ops::LaneBits(starts) != 0) {
        const word_ops::Block next = word_ops::LoadBlock(chars + at + 1);
        word_ops::Lanes pairs = (here == firsts[0]) & (next == seconds[0]);
        for (std::size_t i = 1; i < Count; ++i) pairs |= (here == firsts[i]) & (next == seconds[i]);
        for (std::uint32_t bits = word_ops::LaneBits(pairs); bits != 0; bits &= bits - 1) {
          const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(bits));
          for (const std::string_view text : texts) {
            if (line.compare(place, text.size(), text) == 0) return true;
          }
        }
      }
      if (at == size - 17) return false;
    }
  }
#endif
  return std::any_of(std::begin(texts), std::end(texts), [&](std::string_view text) { return Contains(line, text); });
}

// Whether a line in a list holds a tag that keeps the list item mark off
// it; the plain way searches for each tag in turn.
bool HoldsListTag(std::string_view line, bool plain) {
  if (plain) return Contains(line, "\\li1") || Contains(line, "<LI>") || Contains(line, "<UL>");
  return ContainsAny(line, {"\\li1", "<LI>", "<UL>"});
}

}  // namespace

bool ClosingLineIsItem(std::string_view line) {
  return !Trim(line).starts_with("</UL>") && line.find("<UL>") == std::string_view::npos;
}

template <typename Line>
void LineTranslator::Translate(Line& line) {
  TranslateLine(line, 0);
}

template <typename Line>
void LineTranslator::Translate(Line& line, std::uint64_t firstStartByte) {
  TranslateLine(line, StartPlacesCurrent() ? firstStartByte : 0);
}

template <typename Line>
void LineTranslator::TranslateGenerally(Line& line, std::uint64_t firstStartByte) {
  TranslateLine(line, StartPlacesCurrent() ? firstStartByte : 0, false);
}

// Whether a line read where it lies may be translated into a taker's room:
// not too long for it, and not blank (blank lines have their own rule).
bool LineTranslator::TakesInto(std::string_view line, bool cut) {
  if (line.empty() || line.size() > (cut ? TextLine::kLimit : DirectPass::kUncutRoom)) return false;
  return static_cast<unsigned char>(line[0]) > 0x20 || !Trim(line).empty();
}

std::size_t LineTranslator::TranslateInto(std::string_view line, std::uint64_t firstStartByte,
                                          const std::uint64_t* startBytes, char* out, bool cut, const void* prepared) {
  if (!TranslatesInto() || !TakesInto(line, cut)) return kNotTaken;
  TablePass();
  const bool watched = StartPlacesCurrent();
  const std::uint64_t from = watched ? std::min<std::uint64_t>(firstStartByte, line.size()) : 0;
#if defined(TAGLOOM_CHECKS)
  const AutoModes modesBefore = modes_;
#endif
  const std::size_t written =
      TranslateWith(line, static_cast<std::size_t>(from), watched ? startBytes : nullptr, modes_, out, cut, prepared);
  if (written == kNotTaken) return kNotTaken;
#if defined(TAGLOOM_CHECKS)
  {
    // The general way gives the same line and modes.
    const AutoModes modesAfter = modes_;
    modes_ = modesBefore;
    if (cut) {
      TextLine general = line;
      TranslateLine(general, 0, false);
      TAGLOOM_CHECK(general.view() == std::string_view(out, written));
    } else {
      LongLine general;
      general.SetLimit(line.size() + DirectPass::kUncutRoom);  // as a whole line gets room to grow
      general = line;
      TranslateLine(general, 0, false);
      TAGLOOM_CHECK(general.view() == std::string_view(out, written));
    }
    TAGLOOM_CHECK(modes_.unorderedList == modesAfter.unorderedList && modes_.orderedList == modesAfter.orderedList &&
                  modes_.newLine == modesAfter.newLine);
  }
#endif
  return written;
}

std::size_t LineTranslator::TranslateAheadInto(std::string_view line, std::uint64_t firstStartByte,
                                               const std::uint64_t* startBytes, char* out, bool cut,
                                               AutoModes& modes) const {
  if (!TakesInto(line, cut)) return kNotTaken;
  TAGLOOM_CHECK(TranslatesAhead());
  const auto from = static_cast<std::size_t>(std::min<std::uint64_t>(firstStartByte, line.size()));
  return TranslateWith(line, from, startBytes, modes, out, cut, nullptr);
}

std::size_t LineTranslator::TranslateWith(std::string_view line, std::size_t from, const std::uint64_t* startBytes,
                                          AutoModes& modes, char* out, bool cut, const void* prepared) const {
  std::size_t written = direct_[options_.reverse ? 1 : 0]->ApplyTo(line, from, startBytes, modes, out, cut, prepared);
  if (written == kNotTaken) return kNotTaken;
  // The mark and the suffix, as Translate puts them on, cut at the limit
  // (uncut, the room left for them holds them).
  if ((modes.unorderedList || modes.orderedList) && !HoldsListTag(std::string_view(out, written), false)) {
    const std::size_t kept = cut ? std::min(written, TextLine::kLimit - kListItemMark.size()) : written;
    std::memmove(out + kListItemMark.size(), out, kept);
    std::memcpy(out, kListItemMark.data(), kListItemMark.size());
    written = kept + kListItemMark.size();
  }
  if (modes.newLine || options_.lineBreakEachLine) {
    const std::size_t added =
        cut ? std::min(kLineBreakSuffix.size(), TextLine::kLimit - written) : kLineBreakSuffix.size();
    std::memcpy(out + written, kLineBreakSuffix.data(), added);
    written += added;
  }
  return written;
}

const PlaceMarker* LineTranslator::StartPlaces() {
  const std::size_t direction = options_.reverse ? 1 : 0;
  const ReplaceSequence& pass = TablePass();
  startBytesOf_.reset();
  // A few bytes that text seldom holds are marked quickest; else the direct
  // pass marks where its codes may begin.
  const PlaceMarker* places = nullptr;
  if (const ByteFinder* bytes = pass.RareStartBytes(); bytes != nullptr) {
    startBytePlaces_.Set(bytes);
    // The direct pass takes those marks as its own.
    startBytePlaces_.SetPreparer(direct_[direction] ? &*direct_[direction] : nullptr);
    places = &startBytePlaces_;
  } else if (direct_[direction]) {
    places = &*direct_[direction];
  }
  if (places != nullptr) startBytesOf_.emplace(table_.revision(), direction);
  return places;
}

// No code of the table pass begins before index codesFrom (nor an auto
// code, which the pass's matcher also finds). From the end of the line on,
// the line holds none, and neither step would change it.
template <typename Line>
void LineTranslator::TranslateLine(Line& line, std::uint64_t codesFrom, bool mayDirect) {
  if (Trim(line).empty()) {
    if (!options_.reverse && options_.blankLineParagraphs) line = kParagraph;
    return;  // blank lines keep the auto modes and get no mark or suffix
  }

  if (codesFrom >= line.size() && !plain_) {
    // Nothing to do before the mark and the suffix.
  } else if (plain_) {
    ApplyAutoCodes(line, false);
    ApplyTable(line);
  } else {
    // The auto codes are probes of the table pass's matcher: the auto-code
    // step can only change a line that holds one of them, and after it the
    // line is listed again.
    const ReplaceSequence& pass = TablePass();
    occurrences_.clear();
    if (mayDirect && ApplyDirect(line, codesFrom)) {
      // Both steps done in one go.
    } else if (!pass.List(line, occurrences_, static_cast<std::size_t>(codesFrom))) {
      ApplyAutoCodes(line, true);
      pass.Apply(line);
    } else if (!pass.AnyProbe(occurrences_)) {
      pass.Apply(line, occurrences_);
    } else if constexpr (std::is_same_v<Line, LongLine>) {
      // The step leaves the line as it was when it gives up, without a copy
      // of a line that may be very long.
      const AutoModes modes = modes_;
      if (autoTextsApart_[options_.reverse ? 1 : 0] && ApplyAutoCodesListedAtOnce(line, pass)) {
        // The line's old characters, which the step left as its space, hold
        // the pass's result.
        pass.LendResultRoom(autoBuilt_);
        pass.Apply(line, occurrences_);
      } else {
        modes_ = modes;
        ApplyAutoCodes(line, true);
        pass.Apply(line);
      }
    } else {
      const Line original = line;
      const AutoModes modes = modes_;
      if (autoTextsApart_[options_.reverse ? 1 : 0] && ApplyAutoCodesListed(line, pass)) {
        pass.Apply(line, occurrences_);
      } else {
        line = original;
        modes_ = modes;
        ApplyAutoCodes(line, true);
        pass.Apply(line);
      }
    }
  }

  if ((modes_.unorderedList || modes_.orderedList) && !HoldsListTag(line, plain_)) {
    line.Insert(0, kListItemMark);
  }
  if (modes_.newLine || options_.lineBreakEachLine) line.Append(kLineBreakSuffix);
}

template <typename Line>
bool LineTranslator::ApplyDirect(Line& line, std::uint64_t codesFrom) {
  if constexpr (std::is_same_v<Line, TextLine>) {
    const std::optional<DirectPass>& direct = direct_[options_.reverse ? 1 : 0];
    return useDirect_ && direct && direct->Apply(line, static_cast<std::size_t>(codesFrom), modes_);
  } else {
    static_cast<void>(line);
    static_cast<void>(codesFrom);
    return false;
  }
}

// The auto codes have no blanks around them, so one is present (for
// replace-if-present) exactly when it occurs in the line ignoring case, and
// then replace-all replaces at least one occurrence: with prepared, the
// prepared replace-all's count tells both.
template <typename Line>
void LineTranslator::ApplyAutoCodes(Line& line, bool prepared) {
  static const std::vector<PreparedReplace> preparedSteps = [] {
    std::vector<PreparedReplace> steps;
    for (const AutoStep& step : kAutoSteps) steps.emplace_back(step.code, step.replacement);
    return steps;
  }();
  auto present = [&](AutoOrder order) {
    if (!prepared) return ReplaceIfPresent(line, kAutoSteps[order].code, kAutoSteps[order].replacement);
    return preparedSteps[order].Apply(line) != 0;
  };

  if (present(kUnorderedOn)) modes_.unorderedList = true;
  if (present(kOrderedOn)) modes_.orderedList = true;
  if (present(kUnorderedOff)) {
    if (ClosingLineIsItem(line.view())) line.Insert(0, kListItemMark);
    modes_.unorderedList = false;
  }
  if (present(kOrderedOff)) modes_.orderedList = false;
  if (present(kNewLineOn)) modes_.newLine = true;
  if (present(kNewLineOff)) modes_.newLine = false;
}

namespace {

// Carries a place through a change: false when the change broke the
// occurrence there or cut it off. at is the number of the change's
// places at or before start - size the last time, kept for the next
// occurrence, whose start differs little (the list is in the order the
// occurrences end).
bool Follow(const LongAutoChange& change, const std::vector<int>& edits, std::size_t& at, int& start, int codeSize) {
  if (change.before) {
    start += change.shift;
  } else {
    const int* const places = edits.data() + change.first;
    const int from = start - change.size;
    while (at < change.count && places[at] <= from) ++at;
    while (at > 0 && places[at - 1] > from) --at;
    if (at < change.count && places[at] < start + codeSize) return false;
    start += change.shift * static_cast<int>(at);
  }
  return start + codeSize <= change.sizeAfter;
}

// What the auto-code step's edits do one at a time, for every listed
// occurrence of one auto code at once: the same line and answer (nothing
// when removing the code brings together two characters that some code
// holds side by side), with the places of the auto codes' occurrences
// (autoListed, their numbers in listed) carried through at once and the
// change noted for the others.
std::optional<bool> ReplaceListedAtOnce(EditedLine& line, bool& cut, OccurrenceList& listed,
                                        const std::vector<std::uint32_t>& autoListed, std::uint32_t probe, int size,
                                        std::string_view replacement, const ReplaceSequence& pass,
                                        std::vector<int>& edits, std::vector<LongAutoChange>& changes) {
  constexpr std::uint32_t kDropped = ~std::uint32_t{0};
  const std::size_t first = edits.size();  // where the occurrences replaced start, in the line as it is
  for (const std::uint32_t index : autoListed) {
    Occurrence& occurrence = listed[index];
    if (occurrence.code != probe) continue;
    const int at = occurrence.start;
    if (edits.size() > first && at < edits.back() + size) {
      occurrence.code = kDropped;  // the edit before broke it
      continue;
    }
    if (replacement.empty()) {
      if (edits.size() > first && at == edits.back() + size) break;  // replace-all's progress test
      const std::size_t after = static_cast<std::size_t>(at + size);
      if (at > 0 && after < line.size() && pass.MayJoin(line[static_cast<std::size_t>(at - 1)], line[after])) {
        return std::nullopt;
      }
    }
    occurrence.code = kDropped;
    edits.push_back(at);
  }
  if (edits.size() == first) return false;
  cut |= line.Replace(std::span<const int>(edits).subspan(first), static_cast<std::size_t>(size), replacement);
  changes.push_back({first, edits.size() - first, size, static_cast<int>(replacement.size()) - size, false,
                     static_cast<int>(line.size())});

  // The other auto codes' occurrences move by the edits before them now,
  // or are dropped when one overlaps them.
  std::size_t at = 0;
  for (const std::uint32_t index : autoListed) {
    Occurrence& occurrence = listed[index];
    if (occurrence.code == kDropped) continue;
    if (!Follow(changes.back(), edits, at, occurrence.start, pass.CodeSize(occurrence.code))) occurrence.code = kDropped;
  }
  return true;
}

}  // namespace

// The auto-code step on a listed line: where the auto codes are is known,
// so nothing is searched. The listed occurrences keep their places in the
// line as it was; each change is noted, and a place is carried through the
// changes when it is needed (an auto code's, few) or at the end (all,
// once), dropping the occurrences a change broke or cut off. That list is
// then the list of the line as the step leaves it, since no code can
// overlap the texts the step puts in (autoTextsApart_, checked once per
// table pass) and removing \AUTONL0 gives up (false: modes are the
// caller's to restore) where it brings together two characters that some
// code holds side by side. The edits go to an EditedLine over the line,
// which is built once at the end, so the line is as it was when the step
// gives up.
bool LineTranslator::ApplyAutoCodesListedAtOnce(LongLine& line, const ReplaceSequence& pass) {
  constexpr std::uint32_t kDropped = ~std::uint32_t{0};
  OccurrenceList& listed = occurrences_;
  const std::size_t stepCount = pass.StepCount();
  autoListed_.clear();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].code >= stepCount) autoListed_.push_back(static_cast<std::uint32_t>(i));
  }
  autoReplaced_.clear();
  autoChanges_.clear();
  EditedLine& edited = autoLine_;
  edited.Reset(line.view(), line.limit());
  edited.Reserve(autoListed_.size() + 1);  // an edit per auto code at most, and the list item mark
  bool cut = false;  // an edit went past the limit
  // Replaces every listed occurrence of one auto code; false when none is
  // there, nothing when removing it joins two characters a code holds.
  auto present = [&](AutoOrder order) {
    const std::uint32_t probe = static_cast<std::uint32_t>(stepCount + order);
    const int size = static_cast<int>(kAutoSteps[order].code.size());
    return ReplaceListedAtOnce(edited, cut, listed, autoListed_, probe, size, kAutoSteps[order].replacement, pass,
                               autoReplaced_, autoChanges_);
  };
  // An edit cut at the limit marks the line, as it would have in place,
  // whether or not the step goes through.
  auto giveUp = [&] {
    if (cut) line.MarkHitLimit();
    return false;
  };

  // Replaces one auto code's occurrences and sets its mode when there were
  // any; false when the step gives up.
  auto apply = [&](AutoOrder order, bool& mode, bool value) {
    const std::optional<bool> found = present(order);
    if (found && *found) mode = value;
    return found.has_value();
  };

  if (!apply(kUnorderedOn, modes_.unorderedList, true) || !apply(kOrderedOn, modes_.orderedList, true)) return giveUp();
  const std::optional<bool> unorderedOff = present(kUnorderedOff);
  if (!unorderedOff) return giveUp();
  if (*unorderedOff) {
    if (!edited.StartsAfterBlanksWith("</UL>") && !edited.Contains("<UL>")) {
      cut |= edited.Prepend(kListItemMark);
      // Everything moves on by the mark; what a line at its limit lost is dropped.
      autoChanges_.push_back({0, 0, 0, static_cast<int>(kListItemMark.size()), true, static_cast<int>(edited.size())});
      for (const std::uint32_t index : autoListed_) {
        Occurrence& occurrence = listed[index];
        if (occurrence.code == kDropped) continue;
        std::size_t at = 0;
        if (!Follow(autoChanges_.back(), autoReplaced_, at, occurrence.start, pass.CodeSize(occurrence.code))) {
          occurrence.code = kDropped;
        }
      }
    }
    modes_.unorderedList = false;
  }
  if (!apply(kOrderedOff, modes_.orderedList, false) || !apply(kNewLineOn, modes_.newLine, true) ||
      !apply(kNewLineOff, modes_.newLine, false)) {
    return giveUp();
  }
  // Every other occurrence through every change, in one pass over the list;
  // a long line's list in parts at once, each part with its own places in
  // the changes (they only tell where to look from).
  const std::size_t parts = line.size() >= LongWorkFrom() ? LongWorkParts() : 1;
  const std::size_t changes = autoChanges_.size();
  autoChangeAt_.assign(changes * parts, 0);
  RunInParts(parts, [&](std::size_t k) {
    std::size_t* const at = autoChangeAt_.data() + k * changes;
    const std::size_t last = listed.size() * (k + 1) / parts;
    for (std::size_t i = listed.size() * k / parts; i < last; ++i) {
      Occurrence& occurrence = listed[i];
      if (occurrence.code >= stepCount) continue;  // an auto code's, carried already, or dropped
      const int codeSize = pass.CodeSize(occurrence.code);
      for (std::size_t c = 0; c < changes; ++c) {
        if (!Follow(autoChanges_[c], autoReplaced_, at[c], occurrence.start, codeSize)) {
          occurrence.code = kDropped;
          break;
        }
      }
    }
  });
  listed.erase(std::remove_if(listed.begin(), listed.end(),
                              [&](const Occurrence& occurrence) { return occurrence.code == kDropped; }),
               listed.end());
  if (cut) line.MarkHitLimit();
  if (edited.changed()) {
    edited.BuildInto(autoBuilt_);
    line.Swap(autoBuilt_);  // the old characters are the next build's space
  }
  return true;
}

template <typename Line>
bool LineTranslator::ApplyAutoCodesListed(Line& line, const ReplaceSequence& pass) {
  OccurrenceList& listed = occurrences_;
  std::vector<AutoEdit>& edits = autoEdits_;
  edits.clear();
  autoPlaced_.clear();
  const std::size_t stepCount = pass.StepCount();
  // The auto codes' places in the list, gathered without a branch per
  // occurrence (which ones are auto codes is random), then put in groups
  // by auto code, each in the order of the list.
  autoListed_.resize(listed.size());
  std::size_t autoCount = 0;
  {
    const Occurrence* const list = listed.data();
    const std::size_t listedCount = listed.size();
    std::uint32_t* const gathered = autoListed_.data();
    for (std::size_t i = 0; i < listedCount; ++i) {
      gathered[autoCount] = static_cast<std::uint32_t>(i);
      autoCount += list[i].code >= stepCount ? 1 : 0;
    }
  }
  std::array<std::uint32_t, std::size(kAutoSteps) + 1> groupFirst{};
  for (std::size_t k = 0; k < autoCount; ++k) {
    TAGLOOM_CHECK(listed[autoListed_[k]].code - stepCount < std::size(kAutoSteps));  // the probes are the auto codes
    ++groupFirst[listed[autoListed_[k]].code - stepCount + 1];
  }
  for (std::size_t order = 1; order < groupFirst.size(); ++order) groupFirst[order] += groupFirst[order - 1];
  autoGrouped_.resize(autoCount);
  {
    std::array<std::uint32_t, std::size(kAutoSteps)> into;
    std::copy_n(groupFirst.begin(), into.size(), into.begin());
    for (std::size_t k = 0; k < autoCount; ++k) {
      autoGrouped_[into[listed[autoListed_[k]].code - stepCount]++] = autoListed_[k];
    }
  }
  auto edit = [&](int position, int removed, std::string_view inserted) {
    line.Replace(static_cast<std::size_t>(position), static_cast<std::size_t>(removed), inserted);
    edits.push_back({position, removed, static_cast<int>(inserted.size()) - removed, static_cast<int>(line.size())});
  };
  // Where an occurrence that began at start in the line as it was begins
  // now, or -1 when an edit broke it or cut it off. Without branches: most
  // occurrences go through every edit, and which way each goes is random.
  auto follow = [&](int start, int codeSize) {
    bool gone = false;
    for (const AutoEdit& e : edits) {
      const bool after = start >= e.position + e.removed;
      gone |= !after & (start + codeSize > e.position);
      start += after ? e.shift : 0;
      gone |= start + codeSize > e.sizeAfter;
    }
    return gone ? -1 : start;
  };
  // Replaces every listed occurrence of one auto code; false when none is there.
  auto replaceListed = [&](AutoOrder order) {
    const int size = static_cast<int>(kAutoSteps[order].code.size());
    const std::string_view replacement = kAutoSteps[order].replacement;
    const bool removing = replacement.empty();
    int removedAt = -1;
    bool any = false;
    for (std::uint32_t k = groupFirst[order]; k < groupFirst[order + 1]; ++k) {
      const Occurrence& occurrence = listed[autoGrouped_[k]];
      TAGLOOM_CHECK(occurrence.code == stepCount + order);
      const int at = follow(occurrence.start, size);
      if (at < 0) continue;
      if (at == removedAt) break;  // replace-all's progress test
      edit(at, size, replacement);
      autoPlaced_.push_back({occurrence.start, occurrence.start + size, static_cast<int>(replacement.size()) - size});
      any = true;
      if (removing) {
        removedAt = at;
        if (at > 0 && at < static_cast<int>(line.size()) && pass.MayJoin(line[static_cast<std::size_t>(at - 1)], line[static_cast<std::size_t>(at)])) {
          return std::optional<bool>();
        }
      }
    }
    return std::optional<bool>(any);
  };
  // Most lines hold few of the six: the others cost one test.
  auto present = [&](AutoOrder order) {
    if (groupFirst[order] == groupFirst[order + 1]) return std::optional<bool>(false);
    return replaceListed(order);
  };

  int markShift = 0;  // the list item mark put before everything
  bool markCut = false;  // and the line lost its end to it
  const std::optional<bool> unorderedOn = present(kUnorderedOn);
  if (*unorderedOn) modes_.unorderedList = true;
  if (*present(kOrderedOn)) modes_.orderedList = true;
  if (*present(kUnorderedOff)) {
    if (ClosingLineIsItem(line.view())) {
      const std::size_t sizeBefore = line.size();
      edit(0, 0, kListItemMark);
      markShift = static_cast<int>(kListItemMark.size());
      markCut = line.size() != sizeBefore + kListItemMark.size();
    }
    modes_.unorderedList = false;
  }
  if (*present(kOrderedOff)) modes_.orderedList = false;
  if (*present(kNewLineOn)) modes_.newLine = true;
  const std::optional<bool> newLineOff = present(kNewLineOff);
  if (!newLineOff) return false;
  if (*newLineOff) modes_.newLine = false;
  if (edits.empty()) return true;
  if (markCut) {
    CarryThroughEdits(pass);
    return true;
  }

  // Every occurrence to its place now, in one pass over the list. No edit
  // cut the line (the auto codes' replacements are shorter than the codes;
  // only the mark lengthens it, and it did not cut here), and the edits
  // took places that do not overlap in the line as it was, each at the
  // place its auto code had there. So an occurrence moves by the shifts of
  // the edits that end at or before its start, and the mark's, and is gone
  // when one of the edits overlaps it: the first edit that ends after its
  // start is the only one to look at, as the edits that follow begin after
  // that one ends.
  std::vector<AutoPlaced>& placed = autoPlaced_;
  for (std::size_t i = 1; i < placed.size(); ++i) {
    const AutoPlaced moving = placed[i];
    std::size_t j = i;
    for (; j > 0 && placed[j - 1].start > moving.start; --j) placed[j] = placed[j - 1];
    placed[j] = moving;
  }
  const std::size_t placedCount = placed.size();
  std::size_t next = 0;  // placed[0, next) end at or before the occurrence's start
  int shift = markShift;  // theirs, and the mark's
  // Where placed[next - 1] ends, and where placed[next] begins and ends:
  // starts between the two ends keep next.
  constexpr int kNone = std::numeric_limits<int>::max();
  int previousEnd = std::numeric_limits<int>::min();
  int nextStart = placedCount > 0 ? placed[0].start : kNone;
  int nextEnd = placedCount > 0 ? placed[0].end : kNone;
  // The writes into the list must not make the loop load what it reads
  // again: it is read through locals.
  Occurrence* const list = listed.data();
  const std::size_t listedCount = listed.size();
  const int* const codeSizes = pass.CodeSizes();
  std::size_t i = 0;
  if (shift == 0) {
    // Without the mark, those that end before the first edit begins stay
    // as they are: in the order they end, they come first.
    while (i < listedCount && list[i].start + codeSizes[list[i].code] <= nextStart) ++i;
  }
  std::size_t kept = i;
  for (; i < listedCount; ++i) {
    const Occurrence occurrence = list[i];
    const int start = occurrence.start;
    // The list is in the order occurrences end, so starts differ little
    // from one to the next.
    if (start >= nextEnd || start < previousEnd) {
      while (next < placedCount && placed[next].end <= start) shift += placed[next++].shift;
      while (next > 0 && placed[next - 1].end > start) shift -= placed[--next].shift;
      previousEnd = next > 0 ? placed[next - 1].end : std::numeric_limits<int>::min();
      nextStart = next < placedCount ? placed[next].start : kNone;
      nextEnd = next < placedCount ? placed[next].end : kNone;
    }
    if (nextStart < start + codeSizes[occurrence.code]) continue;
    list[kept++] = {occurrence.code, start + shift};
  }
  listed.resize(kept);
  return true;
}

// The auto-code step's edits applied to every listed occurrence, edit by
// edit over the whole list, without branches (which way an occurrence goes
// at an edit is random); the edits keep the order they end in. This way
// also follows an edit that cut the line at its limit.
void LineTranslator::CarryThroughEdits(const ReplaceSequence& pass) {
  OccurrenceList& listed = occurrences_;
  const std::size_t count = listed.size();
  autoStarts_.resize(count);
  autoEnds_.resize(count);
  autoGone_.assign(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    autoStarts_[i] = listed[i].start;
    autoEnds_[i] = listed[i].start + pass.CodeSize(listed[i].code);
  }
  int* const starts = autoStarts_.data();
  int* const ends = autoEnds_.data();
  int* const gone = autoGone_.data();
  for (const AutoEdit& e : autoEdits_) {
    const int position = e.position;
    const int editEnd = e.position + e.removed;
    const int editShift = e.shift;
    const int sizeAfter = e.sizeAfter;
    for (std::size_t i = 0; i < count; ++i) {
      const int after = starts[i] >= editEnd;
      const int shift = after * editShift;
      const int broken = (after ^ 1) & (ends[i] > position);
      starts[i] += shift;
      ends[i] += shift;
      gone[i] |= broken | (ends[i] > sizeAfter);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (gone[i] == 0) listed[kept++] = {listed[i].code, starts[i]};
  }
  listed.resize(kept);
}

std::vector<ReplaceStep> TablePassSteps(const CodeTable& table, bool reverse) {
  std::vector<ReplaceStep> steps;
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table.IsActive(row)) continue;
    const std::string own(table.OwnCode(row));
    const std::string html(table.HtmlCode(row));
    steps.push_back(reverse ? ReplaceStep{html, own} : ReplaceStep{own, html});
  }
  return steps;
}

std::optional<std::size_t> LineTranslator::MostGrowth(std::size_t size) {
  TablePass();
  const std::optional<MostLengthening>& most = mostLengthening_[options_.reverse ? 1 : 0];
  if (!most) return std::nullopt;
  // The auto codes only shorten the line, but for the mark of a closing
  // list item; after the table pass come the list item mark and the line
  // break.
  const std::size_t afterAutoCodes = size + kListItemMark.size();
  if (afterAutoCodes > std::numeric_limits<std::size_t>::max() / (most->excess + 1)) return std::nullopt;
  return kListItemMark.size() + afterAutoCodes * most->excess / most->find + 1 + kListItemMark.size() +
         kLineBreakSuffix.size();
}

const ReplaceSequence& LineTranslator::BuildTablePass(std::size_t direction) {
  const std::vector<ReplaceStep> steps = TablePassSteps(table_, direction == 1);
  std::vector<std::string_view> probes;
  for (const AutoStep& autoStep : kAutoSteps) probes.push_back(autoStep.code);
  direct_[direction].reset();  // it refers to the pass
  passes_[direction].emplace(steps, probes);
  passRevisions_[direction] = table_.revision();
  const ReplaceSequence& pass = *passes_[direction];
  autoTextsApart_[direction] = !pass.Meets(kListItemMark);
  for (const AutoStep& autoStep : kAutoSteps) {
    if (pass.Meets(autoStep.replacement)) autoTextsApart_[direction] = false;
  }
  mostLengthening_[direction].reset();
  if (pass.OnePassKind() == OnePassReplace::Kind::kInserting) {
    // Each character of a line goes into one replacement at most.
    MostLengthening most;
    for (const ReplaceStep& step : steps) {
      const std::size_t find = step.find.size();
      const std::size_t replacement = step.replacement.size();
      if (find != 0 && replacement > find && (replacement - find) * most.find > most.excess * find) {
        most = {replacement - find, find};
      }
    }
    mostLengthening_[direction] = most;
    std::vector<DirectPass::Code> autoCodes;
    for (const AutoStep& autoStep : kAutoSteps) autoCodes.push_back({autoStep.code, autoStep.replacement});
    direct_[direction].emplace(autoCodes, DirectPass::StepsOf(pass), pass, autoTextsApart_[direction]);
    if (!direct_[direction]->built()) direct_[direction].reset();
  }
  return pass;
}

template <typename Line>
void LineTranslator::ApplyTable(Line& line) const {
  FoldedBytes bytes(line);
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table_.IsActive(row)) continue;
    if (options_.reverse) {
      ReplaceAll(table_.HtmlCode(row), table_.OwnCode(row), line, bytes);
    } else {
      ReplaceAll(table_.OwnCode(row), table_.HtmlCode(row), line, bytes);
    }
  }
}

int LineTranslator::RowGrowingWithoutEnd(std::string_view source) const {
  const std::string folded = UpperCaseString(source);
  for (int row = CodeTable::kFirstRow; row <= CodeTable::kLastRow; ++row) {
    if (!table_.IsActive(row)) continue;
    const std::string_view find = options_.reverse ? table_.HtmlCode(row) : table_.OwnCode(row);
    const std::string_view replacement = options_.reverse ? table_.OwnCode(row) : table_.HtmlCode(row);
    const std::string key = UpperCaseString(find);
    // The replacement goes into the searched text as written (see ReplaceAll).
    const std::size_t at = replacement.find(key, 1);
    if (at != std::string_view::npos && folded.find(key) != std::string::npos) return row;
  }
  return 0;
}

template void LineTranslator::Translate(TextLine&);
template void LineTranslator::Translate(LongLine&);
template void LineTranslator::Translate(TextLine&, std::uint64_t);
template void LineTranslator::Translate(LongLine&, std::uint64_t);
template void LineTranslator::TranslateGenerally(TextLine&, std::uint64_t);

}  // namespace tagloom
