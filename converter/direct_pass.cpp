#include "converter/direct_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>

#include "converter/check.h"
#include "converter/replace_sequence.h"
#include "converter/text_ops.h"
#include "converter/translator.h"

namespace tagloom {
namespace {

constexpr std::size_t kMaxFollowers = 4;  // more, and a start byte counts alone
constexpr std::size_t kMaxGroups = 8;     // more, and places are tested byte by byte

// Both cases of a folded character.
std::vector<unsigned char> BothCases(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return {c, static_cast<unsigned char>(c - 'A' + 'a')};
  return {c};
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Copies size bytes of text; up to kGapCopy, by one fixed-size copy that
// may read and write that many (the text between codes is mostly shorter,
// and a branch on its size would be taken at random).
constexpr std::size_t kGapCopy = 64;
inline void CopyGap(char* into, const char* text, std::size_t size) {
  if (size <= kGapCopy) {
    std::memcpy(into, text, kGapCopy);
  } else {
    CopyShort(into, text, size);
  }
}

}  // namespace

DirectPass::DirectPass(const std::vector<Code>& autoCodes, const std::vector<Code>& steps, const ReplaceSequence& pass,
                       bool autoTextsApart)
    : pass_(pass), autoTextsApart_(autoTextsApart), autoCount_(autoCodes.size()) {
  std::vector<std::string> keys;
  codes_.push_back(CodeInfo{0, 0, 0, 0});  // none
  for (const std::vector<Code>* list : {&autoCodes, &steps}) {
    for (const Code& code : *list) {
      keys.push_back(UpperCaseString(code.find));
      CodeInfo info;
      info.key = static_cast<std::int32_t>(code.find.size());
      info.replacement = static_cast<std::int32_t>(code.replacement.size());
      info.growth = info.replacement - info.key;
      info.padded = static_cast<std::uint32_t>(padded_.size());
      padded_.append(code.replacement);
      padded_.append(kCopySlack, '\0');
      codes_.push_back(info);
    }
  }
  if (codes_.size() > kMaxCodes) return;  // numbered from 1
  codeCounts_.assign(codes_.size(), 0);

  // Byte classes: a to z with A to Z, every other byte of a code its own,
  // class 0 the bytes in none, one of which pads a line's copy.
  for (const std::string& key : keys) {
    if (key.size() > TextLine::kLimit) continue;  // never in a line
    longest_ = std::max(longest_, key.size());
    for (const char c : key) {
      const auto byte = static_cast<unsigned char>(c);
      if (byteClass_[byte] != 0) continue;
      for (const unsigned char variant : BothCases(byte)) byteClass_[variant] = static_cast<std::uint8_t>(classCount_);
      if (++classCount_ > 255) return;
    }
  }
  lineEndsApart_ = byteClass_['\r'] == 0 && byteClass_['\n'] == 0;
  const auto padding = std::find(byteClass_.begin(), byteClass_.end(), 0);
  if (padding == byteClass_.end()) return;
  padByte_ = static_cast<unsigned char>(padding - byteClass_.begin());

  // The trie, its nodes numbered in the order they are made from 1, the
  // root. Each node n has a twin n + nodes, where a walk that cannot go on
  // from n stays: the twin keeps n's place info and leads only to itself,
  // so a walk of a fixed number of steps ends where the longest code it
  // met along the text ended.
  struct Node {
    std::map<std::uint8_t, std::uint32_t> children;
    std::uint32_t code = std::numeric_limits<std::uint32_t>::max();  // the first code that ends here
    std::uint8_t depth = 0;
  };
  std::vector<Node> nodes(2);
  for (std::size_t code = 0; code < keys.size(); ++code) {
    const std::string& key = keys[code];
    if (key.empty() || key.size() > TextLine::kLimit) continue;
    std::uint32_t node = 1;
    for (const char c : key) {
      const std::uint8_t cls = byteClass_[static_cast<unsigned char>(c)];
      const auto found = nodes[node].children.find(cls);
      if (found != nodes[node].children.end()) {
        node = found->second;
        continue;
      }
      const auto child = static_cast<std::uint32_t>(nodes.size());
      const auto depth = static_cast<std::uint8_t>(nodes[node].depth + 1);
      nodes[node].children.emplace(cls, child);
      nodes.emplace_back();
      nodes.back().depth = depth;
      node = child;
    }
    nodes[node].code = std::min(nodes[node].code, static_cast<std::uint32_t>(code + 1));
  }
  const std::size_t rowSize = classCount_ + 1;
  const std::size_t twins = nodes.size();
  if (2 * twins * rowSize > std::numeric_limits<std::uint16_t>::max()) return;
  table_.assign(2 * twins * rowSize, 0);
  places_.assign(twins, PlaceInfo{0, 0, 0});
  // Each node's place info from its parent's, the codes along its path:
  // the winner is the first of them, and a shorter code shares its place
  // when any code ends above the winner's end.
  struct Along {
    std::uint32_t node;
    std::uint32_t winner;  // code, or max for none
    std::uint8_t length;
    bool shorterThere;
    bool anyAbove;  // some code ends on the path
  };
  std::vector<Along> todo = {{1, std::numeric_limits<std::uint32_t>::max(), 0, false, false}};
  while (!todo.empty()) {
    Along here = todo.back();
    todo.pop_back();
    const Node& node = nodes[here.node];
    if (node.code != std::numeric_limits<std::uint32_t>::max()) {
      if (node.code < here.winner) {
        here.shorterThere = here.anyAbove;
        here.winner = node.code;
        here.length = node.depth;
      }
      here.anyAbove = true;
    }
    const bool won = here.winner != std::numeric_limits<std::uint32_t>::max();
    places_[here.node] = {static_cast<std::uint16_t>(won ? here.winner : 0), here.length,
                          static_cast<std::uint8_t>(here.shorterThere ? 1 : 0)};
    const std::size_t row = here.node * rowSize;
    const std::size_t twinRow = (here.node + twins) * rowSize;
    for (std::size_t cls = 0; cls < classCount_; ++cls) {
      table_[row + cls] = static_cast<std::uint16_t>(twinRow);
      table_[twinRow + cls] = static_cast<std::uint16_t>(twinRow);
    }
    table_[row + classCount_] = static_cast<std::uint16_t>(here.node);
    table_[twinRow + classCount_] = static_cast<std::uint16_t>(here.node);
    for (const auto& [cls, child] : node.children) {
      table_[row + cls] = static_cast<std::uint16_t>(child * rowSize);
      todo.push_back({child, here.winner, here.length, here.shorterThere, here.anyAbove});
    }
  }
  rootRow_ = static_cast<std::uint32_t>(rowSize);
  firstTwinRow_ = static_cast<std::uint32_t>(twins * rowSize);
  for (std::size_t byte = 0; byte < 256; ++byte) columns_[byte] = table_.data() + byteClass_[byte];

  // The bytes codes begin with, and what may follow each.
  std::map<unsigned char, StartGroup> groups;
  for (const std::string& key : keys) {
    if (key.empty() || key.size() > TextLine::kLimit) continue;
    for (const unsigned char first : BothCases(static_cast<unsigned char>(key[0]))) {
      startsCode_[first] = true;
      StartGroup& group = groups[first];
      group.byte = first;
      if (key.size() == 1) {
        group.alone = true;
        continue;
      }
      for (const unsigned char next : BothCases(static_cast<unsigned char>(key[1]))) {
        if (std::find(group.followers.begin(), group.followers.end(), next) == group.followers.end()) {
          group.followers.push_back(next);
        }
      }
    }
  }
#if defined(__GNUC__)
  useGroups_ = groups.size() <= kMaxGroups;
  if (useGroups_) {
    for (const auto& [byte, group] : groups) {
      GroupBlocks blocks{};
      blocks.start = word_ops::Block{} + byte;
      if (!group.alone && group.followers.size() <= kMaxFollowers) {
        blocks.followerCount = group.followers.size();
        for (std::size_t i = 0; i < group.followers.size(); ++i) {
          blocks.followers[i] = word_ops::Block{} + group.followers[i];
        }
      }
      groups_.push_back(blocks);
    }
  }
#endif
  built_ = true;
}

// A walk of as many steps as the longest code has characters, whatever it
// meets: walks from places near each other do not wait on one another, and
// no branch depends on where a code ends. Longer codes take a walk that
// stops once it cannot go on. The copy's padding leads nowhere.
inline DirectPass::PlaceInfo DirectPass::Walk(const unsigned char* text) const {
  const std::uint16_t* const* const columns = columns_.data();
  std::uint32_t row = rootRow_;
  if (longest_ <= kFixedWalk) {
    for (std::size_t i = 0; i < longest_; ++i) row = columns[text[i]][row];
  } else {
    for (const unsigned char* p = text; row < firstTwinRow_; ++p) row = columns[*p][row];
  }
  return places_[table_[row + classCount_]];
}

#if defined(__GNUC__)
std::uint32_t DirectPass::CandidateMask(const unsigned char* p) const {
  const word_ops::Block here = word_ops::LoadBlock(p);
  const word_ops::Block after = word_ops::LoadBlock(p + 1);
  word_ops::Lanes lanes{};
  for (const GroupBlocks& group : groups_) {
    auto starts = here == group.start;
    if (group.followerCount != 0) {
      auto follows = after == group.followers[0];
      for (std::size_t i = 1; i < group.followerCount; ++i) follows |= after == group.followers[i];
      starts &= follows;
    }
    lanes |= starts;
  }
  return word_ops::LaneBits(lanes);
}
#endif

template <typename Visit>
bool DirectPass::ForEachCandidate(const unsigned char* text, std::size_t from, std::size_t size, Visit visit) const {
#if defined(__GNUC__)
  if (useGroups_) {
    // The padding after size begins no code and follows no start byte.
    for (std::size_t at = from; at < size; at += 16) {
      std::uint32_t bits = CandidateMask(text + at);
      if (size - at < 16) bits &= (std::uint32_t{1} << (size - at)) - 1;
      for (; bits != 0; bits &= bits - 1) {
        if (!visit(at + static_cast<std::size_t>(std::countr_zero(bits)))) return false;
      }
    }
    return true;
  }
#endif
  for (std::size_t at = from; at < size; ++at) {
    if (startsCode_[text[at]] && !visit(at)) return false;
  }
  return true;
}

bool DirectPass::FindWinners(const unsigned char* text, std::size_t from, std::size_t size,
                             const std::uint64_t* candidates, Found& found) const {
  std::int32_t previousEnd = 0;
  const CodeInfo* const codes = codes_.data();
  // Which places hold a code and which do not comes at random: a place is
  // noted whatever it holds and counted only where a code begins, without
  // a branch. Code 0 is none, of no size.
  std::uint32_t overlap = 0;
  std::uint32_t anyAuto = 0;
  std::size_t count = 0;
  std::int32_t lengthening = 0;
  auto visit = [&](std::size_t at) {
    const PlaceInfo place = Walk(text + at);
    const auto start = static_cast<std::int32_t>(at);
    const std::uint32_t won = place.winner != 0 ? 1u : 0u;
    const auto keep = static_cast<std::int32_t>(0u - won);  // all ones where a code begins
    overlap |= won & static_cast<std::uint32_t>(start < previousEnd);
    found.winners[count] = {place.winner, start, place.shorterThere != 0};
    count += won;
    previousEnd = (previousEnd & ~keep) | ((start + place.length) & keep);
    lengthening += std::max(codes[place.winner].growth, 0);
    anyAuto |= won & static_cast<std::uint32_t>(place.winner <= autoCount_);
    return true;
  };
  if (candidates == nullptr) {
    ForEachCandidate(text, from, size, visit);
  } else {
    for (std::size_t word = from / 64; word * 64 < size; ++word) {
      std::uint64_t bits = candidates[word];
      if (word == from / 64) bits &= ~std::uint64_t{0} << (from % 64);
      for (; bits != 0; bits &= bits - 1) visit(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
  found.count = count;
  found.lengthening = lengthening;
  found.anyAuto = anyAuto != 0;
  return overlap == 0;
}

// The line once, every winner replaced, short gaps and replacements by one
// fixed-size copy into the slack past the end.
std::size_t DirectPass::Write(const char* text, std::size_t size, const Found& found, char* out) const {
  char* into = out;
  const char* const padded = padded_.data();
  const CodeInfo* const codes = codes_.data();
  std::int32_t at = 0;
  for (std::size_t i = 0; i < found.count; ++i) {
    const Winner winner = found.winners[i];
    const CodeInfo code = codes[winner.code];
    const auto gap = static_cast<std::size_t>(winner.start - at);
    CopyGap(into, text + at, gap);
    into += gap;
    if (static_cast<std::size_t>(code.replacement) <= kCopySlack) {
      std::memcpy(into, padded + code.padded, kCopySlack);
    } else {
      CopyShort(into, padded + code.padded, static_cast<std::size_t>(code.replacement));
    }
    into += code.replacement;
    at = winner.start + code.key;
  }
  CopyGap(into, text + at, size - static_cast<std::size_t>(at));
  into += size - static_cast<std::size_t>(at);
  return static_cast<std::size_t>(into - out);
}

bool DirectPass::Apply(TextLine& line, std::size_t from, AutoModes& modes) const {
  const std::size_t size = line.size();
  if (from >= size) return true;
  // The line with padding that leads the walks and the masks nowhere, and
  // lets a short piece go by one fixed-size copy.
  PaddedLine text;
  std::memcpy(text.data(), line.data(), size);
  std::memset(text.data() + size, padByte_, kPadding);
  Found found;
  if (!FindWinners(text.data(), from, size, nullptr, found)) return false;
  if (found.count == 0) return true;
  if (found.anyAuto && !autoTextsApart_) return false;
  char out[TextLine::kLimit + kOutSlack];
  const auto* const chars = reinterpret_cast<const char*>(text.data());
  std::size_t written;
  if (found.anyAuto || size + static_cast<std::size_t>(found.lengthening) > TextLine::kLimit) {
    written = Replay(chars, size, found.winners.data(), found.count, modes, out);
    if (written == kGaveUp) return false;
  } else {
    written = Write(chars, size, found, out);
  }
  TAGLOOM_CHECK(written <= TextLine::kLimit);
  line.Assign(std::string_view(out, written));
  return true;
}

std::size_t DirectPass::ApplyTo(std::string_view line, std::size_t from, const std::uint64_t* candidates,
                                AutoModes& modes, char* out) const {
  const std::size_t size = line.size();
  if (!lineEndsApart_ || size > TextLine::kLimit) return kGaveUp;
  const auto* const text = reinterpret_cast<const unsigned char*>(line.data());
  Found found;
  if (from < size && !FindWinners(text, from, size, candidates, found)) return kGaveUp;
  if (from >= size || found.count == 0) {
    CopyShort(out, line.data(), size);
    return size;
  }
  if (found.anyAuto && !autoTextsApart_) return kGaveUp;
  if (found.anyAuto || size + static_cast<std::size_t>(found.lengthening) > TextLine::kLimit) {
    return Replay(line.data(), size, found.winners.data(), found.count, modes, out);
  }
  return Write(line.data(), size, found, out);
}

// The line is followed as a row of pieces, never moved: the list item
// mark (empty until the closing-item rule puts it in), then the text
// before the first winner, the winner, the text before the next, and so
// on, the text after the last winner at the end. A winner's piece holds
// its code until it is replaced, then its replacement. The cut at the
// limit takes characters from the end of the row: it ends in piece
// cutPiece, of which cutKept characters are left, and what comes after
// that piece is gone. The winners are taken code by code (the auto codes
// first, in the auto-code step's order, then the steps), each code's left
// to right; a winner still whole is replaced, and one the cut reached is
// left, unless a shorter code shares its place: that one may still be
// whole, and its step would replace it. The line is written once at the
// end.
std::size_t DirectPass::Replay(const char* chars, std::size_t lineSize, const Winner* winners, std::size_t count,
                               AutoModes& modes, char* out) const {
  constexpr auto kLimit = static_cast<std::int32_t>(TextLine::kLimit);
  const auto size = static_cast<std::int32_t>(lineSize);
  const CodeInfo* const codes = codes_.data();
  const char* const padded = padded_.data();
  // Piece 0 is the mark, piece 2i + 1 the text before winner i, piece
  // 2i + 2 winner i, piece 2 count + 1 the text after the last: each
  // piece's size and characters as they are now (every source may be read
  // kCopySlack characters past the piece).
  static constexpr char kPaddedMark[kCopySlack + 8] = "<LI> ";
  static_assert(kListItemMark == std::string_view("<LI> "));
  std::array<std::int32_t, 2 * TextLine::kLimit + 2> sizes;
  std::array<const char*, 2 * TextLine::kLimit + 2> sources;
  sizes[0] = 0;
  sources[0] = kPaddedMark;
  std::int32_t textAt = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sizes[2 * i + 1] = winners[i].start - textAt;
    sources[2 * i + 1] = chars + textAt;
    sizes[2 * i + 2] = codes[winners[i].code].key;
    sources[2 * i + 2] = chars + winners[i].start;
    textAt = winners[i].start + codes[winners[i].code].key;
  }
  const auto lastPiece = static_cast<std::int32_t>(2 * count + 1);
  sizes[static_cast<std::size_t>(lastPiece)] = size - textAt;
  sources[static_cast<std::size_t>(lastPiece)] = chars + textAt;

  std::int32_t length = size;
  std::int32_t cutPiece = lastPiece;
  std::int32_t cutKept = sizes[static_cast<std::size_t>(lastPiece)];
  auto cut = [&] {
    std::int32_t excess = length - kLimit;
    if (excess <= 0) return;
    length = kLimit;
    while (excess > cutKept) {
      excess -= cutKept;
      --cutPiece;
      cutKept = sizes[static_cast<std::size_t>(cutPiece)];
    }
    cutKept -= excess;
  };
  // Whether winner i is still whole in the line.
  auto whole = [&](std::size_t i) {
    const auto piece = static_cast<std::int32_t>(2 * i + 2);
    return piece < cutPiece || (piece == cutPiece && cutKept == codes[winners[i].code].key);
  };
  auto replace = [&](std::size_t i) {
    const CodeInfo& code = codes[winners[i].code];
    const auto piece = static_cast<std::int32_t>(2 * i + 2);
    sizes[static_cast<std::size_t>(piece)] = code.replacement;
    sources[static_cast<std::size_t>(piece)] = padded + code.padded;
    if (piece == cutPiece) cutKept = code.replacement;
    length += code.growth;
    cut();
  };
  // The row up to the cut, written into into (which has kCopySlack bytes
  // of room past the line): how many characters. Short pieces go by one
  // fixed-size copy.
  auto write = [&](char* into) {
    char* const first = into;
    for (std::int32_t piece = 0; piece <= cutPiece; ++piece) {
      const std::int32_t shown = piece == cutPiece ? cutKept : sizes[static_cast<std::size_t>(piece)];
      const char* const source = sources[static_cast<std::size_t>(piece)];
      if (shown <= static_cast<std::int32_t>(kCopySlack)) {
        std::memcpy(into, source, kCopySlack);
      } else {
        CopyShort(into, source, static_cast<std::size_t>(shown));
      }
      into += shown;
    }
    return static_cast<std::size_t>(into - first);
  };
  // The characters on either side of piece, now: the last of the nearest
  // piece before it that is not empty, the first of the nearest after it
  // (up to the cut); -1 where there is none.
  auto before = [&](std::int32_t piece) {
    for (std::int32_t p = piece - 1; p >= 0; --p) {
      const std::int32_t shown = sizes[static_cast<std::size_t>(p)];
      if (shown != 0) return static_cast<int>(static_cast<unsigned char>(sources[static_cast<std::size_t>(p)][shown - 1]));
    }
    return -1;
  };
  auto after = [&](std::int32_t piece) {
    for (std::int32_t p = piece + 1; p <= cutPiece; ++p) {
      const std::int32_t shown = p == cutPiece ? cutKept : sizes[static_cast<std::size_t>(p)];
      if (shown != 0) return static_cast<int>(static_cast<unsigned char>(sources[static_cast<std::size_t>(p)][0]));
    }
    return -1;
  };

  // The winners by code, each code's in the order of the text: counted,
  // then placed (the counts are all zero between calls).
  std::uint16_t* const counts = codeCounts_.data();
  for (std::size_t i = 0; i < count; ++i) ++counts[winners[i].code];
  std::uint16_t placed = 0;
  for (std::size_t code = 0; code < codes_.size(); ++code) {
    const std::uint16_t n = counts[code];
    counts[code] = placed;  // from here on: where the next one of code goes
    placed = static_cast<std::uint16_t>(placed + n);
  }
  std::array<std::uint16_t, TextLine::kLimit> order;
  for (std::size_t i = 0; i < count; ++i) order[counts[winners[i].code]++] = static_cast<std::uint16_t>(i);
  std::fill(codeCounts_.begin(), codeCounts_.end(), std::uint16_t{0});

  AutoModes changed = modes;
  std::size_t k = 0;
  for (std::uint32_t autoCode = 1; autoCode <= autoCount_; ++autoCode) {
    const bool removing = codes[autoCode].replacement == 0;
    bool present = false;
    std::size_t lastRemoved = count;
    for (; k < count && winners[order[k]].code == autoCode; ++k) {
      const std::size_t i = order[k];
      if (!whole(i)) {
        if (winners[i].shorterThere) return kGaveUp;
        continue;
      }
      if (removing && lastRemoved != count) {
        // Replace-all's progress test: it stops where the next one begins
        // right where the last one was removed.
        bool between = false;
        for (std::size_t p = 2 * lastRemoved + 3; p < 2 * i + 2; ++p) between |= sizes[p] != 0;
        if (!between) return kGaveUp;
      }
      replace(i);
      present = true;
      if (removing) {
        lastRemoved = i;
        const auto piece = static_cast<std::int32_t>(2 * i + 2);
        const int left = before(piece);
        const int right = after(piece);
        if (left >= 0 && right >= 0 && pass_.MayJoin(static_cast<char>(left), static_cast<char>(right))) return kGaveUp;
      }
    }
    if (!present) continue;
    switch (static_cast<AutoOrder>(autoCode - 1)) {
      case kUnorderedOn: changed.unorderedList = true; break;
      case kOrderedOn: changed.orderedList = true; break;
      case kUnorderedOff: {
        char now[TextLine::kLimit + kCopySlack];
        const std::string_view written(now, write(now));
        if (!StartsWith(Trim(written), "</UL>") && written.find("<UL>") == std::string_view::npos) {
          const auto markSize = static_cast<std::int32_t>(kListItemMark.size());
          sizes[0] = markSize;
          if (cutPiece == 0) cutKept = markSize;
          length += markSize;
          cut();
        }
        changed.unorderedList = false;
        break;
      }
      case kOrderedOff: changed.orderedList = false; break;
      case kNewLineOn: changed.newLine = true; break;
      case kNewLineOff: changed.newLine = false; break;
    }
  }
  for (; k < count; ++k) {
    const std::size_t i = order[k];
    if (whole(i)) {
      replace(i);
    } else if (winners[i].shorterThere) {
      return kGaveUp;
    }
  }
  const std::size_t written = write(out);
  TAGLOOM_CHECK(written == static_cast<std::size_t>(length));
  modes = changed;
  return written;
}

}  // namespace tagloom
