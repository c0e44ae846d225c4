// Where a job's converted text goes. A file target is written to a
// temporary file in its folder and put in its place only when complete, so
// a failure leaves the old target as it was (or no target), never half a
// file. Standard output and files that are no regular files (a device, a
// FIFO) are written in place: they cannot be replaced.
#pragma once

#include <memory>
#include <string>

#include "converter/text_file.h"
#include "tloom/plan.h"
#include "platform/file_system.h"

namespace tagloom::tloom {

class Target : public ByteSink {
 public:
  // After a successful Close: puts the new text in place.
  virtual bool Commit(std::string& error) = 0;
  // Leaves the old target as it was; what was written is thrown away where it can be.
  virtual void Abandon() = 0;
  // What the system said when a write or the close failed.
  virtual std::string ErrorText() const = 0;
};

// Nothing, with the reason in error, when the target cannot be opened or
// is, by any name, the open input whose identity is given.
std::unique_ptr<Target> OpenTarget(System& system, const Job& job, const std::optional<FileIdentity>& input,
                                   std::string& error);

}  // namespace tagloom::tloom
