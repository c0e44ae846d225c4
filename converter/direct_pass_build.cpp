// Building a direct pass: the codes' trie, what each place of it tells,
// the bytes codes begin with, and for a removing pass which codes hold
// which characters side by side, once per table. Kept apart from the
// lines' work: the fuzzing build traces the comparisons of that work but
// not those of the build's loops (see converter/CMakeLists.txt).
#include <algorithm>
#include <limits>
#include <map>

#include "converter/direct_pass.h"
#include "converter/replace_sequence.h"
#include "converter/text_ops.h"

namespace tagloom {
namespace {

constexpr std::size_t kMaxFollowers = 4;  // more, and a start byte counts alone
constexpr std::size_t kMaxGroups = 8;     // more, and places are tested byte by byte

// Both cases of a folded character (the one character where it has one case).
struct BothCases {
  explicit BothCases(unsigned char c)
      : chars{c, static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)},
        count(chars[1] != c ? 2u : 1u) {}
  const unsigned char* begin() const { return chars; }
  const unsigned char* end() const { return chars + count; }
  unsigned char chars[2];
  std::size_t count;
};

}  // namespace

std::vector<DirectPass::Code> DirectPass::StepsOf(const ReplaceSequence& pass) {
  std::vector<Code> steps;
  for (std::size_t i = 0; i < pass.StepCount(); ++i) steps.push_back({pass.StepFind(i), pass.StepReplacement(i)});
  return steps;
}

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

  // Byte classes: a to z with A to Z, every other byte of a code its own,
  // class 0 the bytes in none, one of which pads a line's copy.
  for (const std::string& key : keys) {
    if (key.size() > TextLine::kLimit) continue;  // never in a line
    longest_ = std::max(longest_, key.size());
    if (!key.empty()) {
      for (const unsigned char first : BothCases(static_cast<unsigned char>(key[0]))) {
        longestFrom_[first] = std::max(longestFrom_[first], key.size());
      }
    }
    for (const char c : key) {
      const auto byte = static_cast<unsigned char>(c);
      if (byteClass_[byte] != 0) continue;
      for (const unsigned char variant : BothCases(byte)) byteClass_[variant] = static_cast<std::uint8_t>(classCount_);
      if (++classCount_ > 255) return;
    }
  }
  lineEndsApart_ = byteClass_['\r'] == 0 && byteClass_['\n'] == 0;
  removing_ = autoCount_ == 0 && std::all_of(steps.begin(), steps.end(),
                                             [](const Code& code) { return code.replacement.empty(); });
  if (removing_) {
    // For two byte classes side by side, the last code that holds them so,
    // and where each code holds them: a code and the place of the first.
    const std::size_t pairCount = classCount_ * classCount_;
    pairLastCode_.assign(pairCount, 0);
    // Counted per pair, then placed.
    pairFirst_.assign(pairCount + 1, 0);
    auto pairAt = [&](const std::string& key, std::size_t i) {
      return byteClass_[static_cast<unsigned char>(key[i])] * classCount_ +
             byteClass_[static_cast<unsigned char>(key[i + 1])];
    };
    for (std::size_t code = 0; code < keys.size(); ++code) {
      const std::string& key = keys[code];
      if (key.size() > TextLine::kLimit) continue;
      for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        const std::size_t pair = pairAt(key, i);
        pairLastCode_[pair] = std::max(pairLastCode_[pair], static_cast<std::uint16_t>(code + 1));
        ++pairFirst_[pair + 1];
      }
    }
    for (std::size_t pair = 0; pair < pairCount; ++pair) pairFirst_[pair + 1] += pairFirst_[pair];
    pairPlaces_.resize(pairFirst_[pairCount]);
    std::vector<std::uint32_t> next(pairFirst_.begin(), pairFirst_.end() - 1);
    for (std::size_t code = 0; code < keys.size(); ++code) {
      const std::string& key = keys[code];
      if (key.size() > TextLine::kLimit) continue;
      for (std::size_t i = 0; i + 1 < key.size(); ++i) {
        pairPlaces_[next[pairAt(key, i)]++] = {static_cast<std::uint16_t>(code + 1), static_cast<std::uint16_t>(i)};
      }
    }
    foldedKeys_ = keys;
    foldedKeys_.insert(foldedKeys_.begin(), std::string());  // numbered from 1
  }
  // The walks from bytes that begin only shorter codes take fewer steps.
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (longestFrom_[byte] < longest_) shortWalk_ = std::max(shortWalk_, longestFrom_[byte]);
  }
  const auto padding = std::find(byteClass_.begin(), byteClass_.end(), 0);
  if (padding == byteClass_.end()) return;
  padByte_ = static_cast<unsigned char>(padding - byteClass_.begin());

  // The trie, its nodes numbered in the order they are made from 1, the
  // root. Each node n has a twin n + nodes, where a walk that cannot go on
  // from n stays: the twin keeps n's place info and leads only to itself,
  // so a walk of a fixed number of steps ends where the longest code it
  // met along the text ended. The trie is made first in the rows of the
  // nodes, each entry the number of the node its class leads to.
  struct Node {
    std::uint32_t code = std::numeric_limits<std::uint32_t>::max();  // the first code that ends here
    std::uint8_t depth = 0;
  };
  const std::size_t rowSize = classCount_ + 1;
  constexpr std::size_t kMostEntries = std::numeric_limits<std::uint16_t>::max();
  std::vector<Node> nodes(2);
  table_.assign(2 * rowSize, 0);
  // Each node's children also as a chain of edges, so that the rows are
  // filled below without a look at every class of every node.
  struct Edge {
    std::uint8_t cls;
    std::uint32_t child;
    std::int32_t next;  // the node's next edge, -1 after the last
  };
  std::vector<Edge> edges;
  std::vector<std::int32_t> firstEdge(2, -1);
  struct Ending {
    std::uint32_t node;
    std::uint32_t code;
  };
  std::vector<Ending> endings;
  for (std::size_t code = 0; code < keys.size(); ++code) {
    const std::string& key = keys[code];
    if (key.empty() || key.size() > TextLine::kLimit) continue;
    std::uint32_t node = 1;
    for (const char c : key) {
      const std::uint8_t cls = byteClass_[static_cast<unsigned char>(c)];
      const std::uint16_t child = table_[node * rowSize + cls];
      if (child != 0) {
        node = child;
        continue;
      }
      const auto made = static_cast<std::uint32_t>(nodes.size());
      if (2 * (made + 1) * rowSize > kMostEntries) return;  // with the twins, more than entries hold
      table_[node * rowSize + cls] = static_cast<std::uint16_t>(made);
      edges.push_back({cls, made, firstEdge[node]});
      firstEdge[node] = static_cast<std::int32_t>(edges.size() - 1);
      const auto depth = static_cast<std::uint8_t>(nodes[node].depth + 1);
      nodes.push_back({std::numeric_limits<std::uint32_t>::max(), depth});
      firstEdge.push_back(-1);
      table_.resize(nodes.size() * rowSize, 0);
      node = made;
    }
    nodes[node].code = std::min(nodes[node].code, static_cast<std::uint32_t>(code + 1));
    endings.push_back({node, static_cast<std::uint32_t>(code + 1)});
  }
  // Every code that ends at each node (several share a find text), by node.
  std::stable_sort(endings.begin(), endings.end(), [](const Ending& a, const Ending& b) { return a.node < b.node; });
  std::vector<std::uint32_t> endingsFirst(nodes.size() + 1, 0);
  for (const Ending& ending : endings) ++endingsFirst[ending.node + 1];
  for (std::size_t n = 0; n < nodes.size(); ++n) endingsFirst[n + 1] += endingsFirst[n];
  const std::size_t twins = nodes.size();
  table_.resize(2 * twins * rowSize, 0);
  places_.assign(twins, PlaceInfo{0, 0, 0, 0, 0});
  placeCodes_.clear();
  // Each node's place info from its parent's, the codes along its path:
  // the winner is the first of them, a shorter code shares its place when
  // any code ends above the winner's end.
  struct Along {
    std::uint32_t node;
    std::uint32_t winner;  // code, or max for none
    std::uint8_t length;
    bool shorterThere;
    bool anyAbove;  // some code ends on the path
    std::uint32_t parent;  // its node, for the codes along the path
  };
  std::vector<Along> todo = {{1, std::numeric_limits<std::uint32_t>::max(), 0, false, false, 0}};
  while (!todo.empty()) {
    Along here = todo.back();
    todo.pop_back();
    const Node& node = nodes[here.node];
    // Removing: the codes along the path, by number, the parent's with
    // this node's.
    const auto codesFirst = static_cast<std::uint32_t>(placeCodes_.size());
    if (removing_) {
      const PlaceInfo& parent = places_[here.parent];
      std::vector<PlaceCode> along(placeCodes_.begin() + parent.codesFirst,
                                   placeCodes_.begin() + parent.codesFirst + parent.codesCount);
      for (std::uint32_t e = endingsFirst[here.node]; e < endingsFirst[here.node + 1]; ++e) {
        along.push_back({static_cast<std::uint16_t>(endings[e].code), node.depth});
      }
      std::sort(along.begin(), along.end(), [](const PlaceCode& a, const PlaceCode& b) { return a.code < b.code; });
      if (along.size() > 255 || codesFirst + along.size() > std::numeric_limits<std::uint16_t>::max()) return;
      placeCodes_.insert(placeCodes_.end(), along.begin(), along.end());
    }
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
                          static_cast<std::uint8_t>(here.shorterThere ? 1 : 0),
                          static_cast<std::uint8_t>(placeCodes_.size() - codesFirst),
                          static_cast<std::uint16_t>(codesFirst)};
    const std::size_t row = here.node * rowSize;
    const std::size_t twinRow = (here.node + twins) * rowSize;
    // What leads nowhere goes to the twin, the children to their rows.
    std::fill_n(table_.begin() + static_cast<std::ptrdiff_t>(row), classCount_, static_cast<std::uint16_t>(twinRow));
    std::fill_n(table_.begin() + static_cast<std::ptrdiff_t>(twinRow), classCount_,
                static_cast<std::uint16_t>(twinRow));
    for (std::int32_t e = firstEdge[here.node]; e >= 0; e = edges[static_cast<std::size_t>(e)].next) {
      const Edge& edge = edges[static_cast<std::size_t>(e)];
      table_[row + edge.cls] = static_cast<std::uint16_t>(edge.child * rowSize);
      todo.push_back({edge.child, here.winner, here.length, here.shorterThere, here.anyAbove, here.node});
    }
    table_[row + classCount_] = static_cast<std::uint16_t>(here.node);
    table_[twinRow + classCount_] = static_cast<std::uint16_t>(here.node);
  }
  rootRow_ = static_cast<std::uint32_t>(rowSize);
  firstTwinRow_ = static_cast<std::uint32_t>(twins * rowSize);
  for (std::size_t byte = 0; byte < 256; ++byte) columns_[byte] = table_.data() + byteClass_[byte];
  // The first two steps of every walk at once, by the classes of the two bytes.
  twoSteps_.assign(classCount_ * classCount_, 0);
  for (std::size_t first = 0; first < classCount_; ++first) {
    const std::uint16_t afterFirst = table_[rootRow_ + first];
    for (std::size_t second = 0; second < classCount_; ++second) {
      twoSteps_[first * classCount_ + second] = table_[afterFirst + second];
    }
  }

  // The bytes codes begin with, and what may follow each.
  std::map<unsigned char, StartGroup> groups;
  for (const std::string& key : keys) {
    if (key.empty() || key.size() > TextLine::kLimit) continue;
    for (const unsigned char first : BothCases(static_cast<unsigned char>(key[0]))) {
      startsCode_[first] = true;
      StartGroup& group = groups[first];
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
  // The start bytes that begin codes whatever follows, those that need one
  // of a few followers, and those followers, all of them together: a place
  // may begin a code where it holds one of the first, or one of the second
  // and then one of the followers.
  std::vector<unsigned char> alone;
  std::vector<unsigned char> paired;
  std::vector<unsigned char> followers;
  for (const auto& [byte, group] : groups) {
    if (group.alone || group.followers.size() > kMaxFollowers) {
      alone.push_back(byte);
      continue;
    }
    paired.push_back(byte);
    for (const unsigned char next : group.followers) {
      if (std::find(followers.begin(), followers.end(), next) == followers.end()) followers.push_back(next);
    }
  }
  if (followers.size() > kMaxGroups) {
    alone.insert(alone.end(), paired.begin(), paired.end());
    paired.clear();
    followers.clear();
  }
  useGroups_ = alone.size() <= kMaxGroups && paired.size() <= kMaxGroups;
  for (const unsigned char byte : alone) aloneStarts_.push_back(word_ops::Block{} + byte);
  for (const unsigned char byte : paired) pairedStarts_.push_back(word_ops::Block{} + byte);
  for (const unsigned char byte : followers) followers_.push_back(word_ops::Block{} + byte);
  // Up to four of each: a fixed number of tests, the slots left repeating
  // the first, and a set left empty switched off.
  fourEach_ = alone.size() <= 4 && paired.size() <= 4 && followers.size() <= 4;
  if (fourEach_) {
    for (std::size_t i = 0; i < 4; ++i) {
      four_.alone[i] = alone.empty() ? word_ops::Block{} : aloneStarts_[i < alone.size() ? i : 0];
      four_.paired[i] = paired.empty() ? word_ops::Block{} : pairedStarts_[i < paired.size() ? i : 0];
      four_.followers[i] = followers.empty() ? word_ops::Block{} : followers_[i < followers.size() ? i : 0];
    }
    const word_ops::Lanes on = word_ops::Block{} == word_ops::Block{};
    four_.aloneOn = alone.empty() ? word_ops::Lanes{} : on;
    four_.pairedOn = paired.empty() ? word_ops::Lanes{} : on;
  }
#endif
  built_ = true;
}

}  // namespace tagloom
