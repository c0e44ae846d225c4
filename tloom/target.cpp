#include "tloom/target.h"

namespace tagloom::tloom {
namespace {

// Standard output, a device or a FIFO: written as it comes. Once abandoned
// it takes nothing more (a line writer may still flush into it).
class DirectTarget : public Target {
 public:
  explicit DirectTarget(std::unique_ptr<OutputStream> stream) : stream_(std::move(stream)) {}
  bool Write(const char* data, std::size_t size) override { return !abandoned_ && stream_->Write(data, size); }
  bool Close() override { return stream_->Close(); }
  bool Commit(std::string&) override { return true; }
  void Abandon() override { abandoned_ = true; }
  std::string ErrorText() const override { return stream_->ErrorText(); }

 private:
  std::unique_ptr<OutputStream> stream_;
  bool abandoned_ = false;
};

// A temporary file beside the target, renamed over it when complete. Once
// closed it takes nothing more: a line writer that still flushes into it
// after a failure must not write into a file descriptor that another job
// may have opened since.
class ReplacingTarget : public Target {
 public:
  ReplacingTarget(System& system, std::unique_ptr<OutputStream> stream, std::string temporary, std::string path)
      : system_(system), stream_(std::move(stream)), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~ReplacingTarget() override {
    if (!finished_) Abandon();
  }
  bool Write(const char* data, std::size_t size) override { return !closed_ && stream_->Write(data, size); }
  bool Close() override {
    if (closed_) return false;
    closed_ = true;
    return stream_->Close();
  }
  bool Commit(std::string& error) override {
    finished_ = true;
    if (system_.RenameTemporary(temporary_, path_, error)) return true;
    system_.RemoveTemporary(temporary_);
    return false;
  }
  void Abandon() override {
    finished_ = true;
    if (!closed_) stream_->Close();
    closed_ = true;
    system_.RemoveTemporary(temporary_);
  }
  std::string ErrorText() const override { return stream_->ErrorText(); }

 private:
  System& system_;
  std::unique_ptr<OutputStream> stream_;
  std::string temporary_;
  std::string path_;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Target> OpenTarget(System& system, const Job& job, const std::optional<FileIdentity>& input,
                                   std::string& error) {
  if (job.output == Job::Output::kStandardOutput) return std::make_unique<DirectTarget>(system.StandardOutput());
  const NodeInfo node = system.Inspect(job.target);
  if (input && node.identity == input) {
    error = "is the input " + job.input + " itself";
    return nullptr;
  }
  if (node.kind == NodeKind::kDirectory) {
    error = "is a folder";
    return nullptr;
  }
  if (node.kind == NodeKind::kOther) {
    std::unique_ptr<OutputStream> device = system.OpenDevice(node.path, error);
    if (!device) return nullptr;
    return std::make_unique<DirectTarget>(std::move(device));
  }
  std::string temporary;
  std::unique_ptr<OutputStream> stream = system.CreateTemporary(node.path, temporary, error);
  if (!stream) return nullptr;
  return std::make_unique<ReplacingTarget>(system, std::move(stream), std::move(temporary), node.path);
}

}  // namespace tagloom::tloom
