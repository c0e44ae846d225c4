// A long line under a run of edits, kept as the line it was and a list of
// stretches of it replaced by other texts, and built once at the end: a
// step that edits a line of 100 MB several times over then copies it once
// instead of once per edit. What the step reads on the way (a character,
// the start of the line, whether it holds a text) is read through the list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/check.h"
#include "converter/line_memory.h"
#include "converter/parts.h"

namespace tagloom {

class EditedLine {
 public:
  // Starts over on base, which must stay as it is until the line is built;
  // edits cut the line at limit, as a LongLine's edits do.
  void Reset(std::string_view base, std::size_t limit) {
    base_ = base;
    limit_ = limit;
    size_ = base.size();
    edits_.clear();
  }

  // Room for edits edits in all, so that the edits of a long line are
  // stored without growing their lists on the way.
  void Reserve(std::size_t edits) {
    edits_.reserve(edits);
    merged_.reserve(edits);
  }

  std::size_t size() const { return size_; }
  // Whether any edit was made; without one the line is base.
  bool changed() const { return !edits_.empty(); }

  // Replaces size characters at each of starts with text: the starts are
  // places in the line as edited so far, in increasing order, at least size
  // apart, and none of these stretches meets text an earlier edit put in.
  // True when the line grew past the limit and was cut.
  bool Replace(std::span<const int> starts, std::size_t size, std::string_view text) {
    merged_.clear();
    std::size_t next = 0;
    std::ptrdiff_t shift = 0;  // the line as edited minus base, before the place at hand
    for (const int start : starts) {
      const auto at = static_cast<std::size_t>(start);
      // Every earlier edit begins no later: a new stretch lies in text no edit put in.
      while (next < edits_.size() && edits_[next].start <= at) {
        TAGLOOM_CHECK(edits_[next].start + edits_[next].text.size() <= at);
        shift += static_cast<std::ptrdiff_t>(edits_[next].text.size()) - static_cast<std::ptrdiff_t>(edits_[next].removed);
        merged_.push_back(edits_[next++]);
      }
      const auto inBase = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) - shift);
      TAGLOOM_CHECK(merged_.empty() || merged_.back().at + merged_.back().removed <= inBase);
      TAGLOOM_CHECK(next == edits_.size() || inBase + size <= edits_[next].at);
      merged_.push_back({inBase, size, text, 0});
    }
    merged_.insert(merged_.end(), edits_.begin() + static_cast<std::ptrdiff_t>(next), edits_.end());
    edits_.swap(merged_);
    return Resize(size_ - starts.size() * size + starts.size() * text.size());
  }

  // Puts text before the whole line, edits included; true when the line
  // grew past the limit and was cut.
  bool Prepend(std::string_view text) {
    edits_.insert(edits_.begin(), Edit{0, 0, text, 0});
    return Resize(size_ + text.size());
  }

  char operator[](std::size_t at) const {
    TAGLOOM_CHECK(at < size_);
    // The last edit that begins at or before at.
    const auto after = std::upper_bound(edits_.begin(), edits_.end(), at,
                                        [](std::size_t place, const Edit& edit) { return place < edit.start; });
    if (after == edits_.begin()) return base_[at];
    const Edit& edit = *(after - 1);
    if (at < edit.start + edit.text.size()) return edit.text[at - edit.start];
    return base_[at - edit.start - edit.text.size() + edit.at + edit.removed];
  }

  // Whether the line, its leading blanks left out, starts with text (which
  // holds no blank): what StartsWith(Trim(line), text) tells.
  bool StartsAfterBlanksWith(std::string_view text) const {
    std::size_t at = 0;
    while (at < size_ && static_cast<unsigned char>((*this)[at]) <= 32) ++at;
    if (size_ - at < text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((*this)[at + i] != text[i]) return false;
    }
    return true;
  }

  // Whether text (not empty) occurs in the line: each piece is searched,
  // and the ends of the pieces around each join.
  bool Contains(std::string_view text) const {
    TAGLOOM_CHECK(!text.empty());
    std::string carry;  // the last characters before the piece at hand, fewer than text
    std::size_t left = size_;
    auto piece = [&](std::string_view part) {
      part = part.substr(0, std::min(part.size(), left));
      left -= part.size();
      const std::string joined = carry + std::string(part.substr(0, text.size() - 1));
      if (joined.find(text) != std::string::npos || part.find(text) != std::string_view::npos) return true;
      const std::string tail = carry + std::string(part.substr(part.size() - std::min(part.size(), text.size() - 1)));
      carry = tail.substr(tail.size() - std::min(tail.size(), text.size() - 1));
      return false;
    };
    std::size_t kept = 0;
    for (const Edit& edit : edits_) {
      if (piece(base_.substr(kept, edit.at - kept)) || piece(edit.text)) return true;
      kept = edit.at + edit.removed;
    }
    return piece(base_.substr(kept));
  }

  // Builds the line into into; a long line that no edit cut, in parts at
  // once (see LongWorkFrom).
  void BuildInto(LineString& into) const {
    const std::size_t parts = size_ >= LongWorkFrom() ? LongWorkParts() : 1;
    if (parts > 1 && WholeSize() == size_) {
      BuildInParts(into, parts);
      return;
    }
    into.clear();
    into.reserve(size_);
    std::size_t kept = 0;
    for (const Edit& edit : edits_) {
      if (into.size() >= size_) break;
      into.append(base_.substr(kept, edit.at - kept));
      into.append(edit.text);
      kept = edit.at + edit.removed;
    }
    if (into.size() < size_) into.append(base_.substr(kept));
    into.resize(size_);  // what a cut left
  }

 private:
  struct Edit {
    std::size_t at;       // in base
    std::size_t removed;  // of base
    std::string_view text;
    std::size_t start;  // of text, in the line as edited
  };

  // The size of the line as edited, before any cut at the limit.
  std::size_t WholeSize() const {
    if (edits_.empty()) return base_.size();
    const Edit& last = edits_.back();
    return last.start + last.text.size() + (base_.size() - last.at - last.removed);
  }

  // Each part takes the edits whose texts begin in its share of the line
  // and builds, from the characters before the first of them on, its own
  // stretch of into; the last part the line's end too. Every byte of into
  // is written once.
  void BuildInParts(LineString& into, std::size_t parts) const {
    TAGLOOM_CHECK(WholeSize() == size_);
    parts = std::min(parts, kMostParts);
    into.resize(size_);
    char* const out = into.data();
    std::array<std::size_t, kMostParts + 1> first{};
    for (std::size_t k = 1; k < parts; ++k) {
      const std::size_t share = size_ / parts * k;
      first[k] = static_cast<std::size_t>(
          std::lower_bound(edits_.begin(), edits_.end(), share,
                           [](const Edit& edit, std::size_t place) { return edit.start < place; }) -
          edits_.begin());
    }
    first[parts] = edits_.size();
    RunInParts(parts, [&](std::size_t k) {
      std::size_t kept = 0;
      char* to = out;
      if (first[k] > 0) {
        const Edit& before = edits_[first[k] - 1];
        kept = before.at + before.removed;
        to = out + before.start + before.text.size();
      }
      for (std::size_t i = first[k]; i < first[k + 1]; ++i) {
        const Edit& edit = edits_[i];
        std::memcpy(to, base_.data() + kept, edit.at - kept);
        to += edit.at - kept;
        if (!edit.text.empty()) std::memcpy(to, edit.text.data(), edit.text.size());
        to += edit.text.size();
        kept = edit.at + edit.removed;
      }
      if (k + 1 == parts) {
        std::memcpy(to, base_.data() + kept, base_.size() - kept);
        TAGLOOM_CHECK(to + (base_.size() - kept) == out + size_);
      }
    });
  }

  // The new size, cut at the limit; the edits learn where they begin now.
  bool Resize(std::size_t size) {
    std::ptrdiff_t shift = 0;
    for (Edit& edit : edits_) {
      edit.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(edit.at) + shift);
      shift += static_cast<std::ptrdiff_t>(edit.text.size()) - static_cast<std::ptrdiff_t>(edit.removed);
    }
    size_ = std::min(size, limit_);
    return size > limit_;
  }

  std::string_view base_;
  std::size_t limit_ = 0;
  std::size_t size_ = 0;
  // A line of codes has edits by the hundred thousand: in line memory, and
  // made as long as they get at once (Reserve), rather than in doublings.
  std::vector<Edit, LineAllocator<Edit>> edits_;   // in the order of the line
  std::vector<Edit, LineAllocator<Edit>> merged_;  // scratch space for Replace
};

}  // namespace tagloom
