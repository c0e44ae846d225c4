/*
 * Serves reads and writes from a map of names to byte strings, handing the faults set on an entry
 * to its reader or obeying them in its writer.
 */
#include "memory_files.h"

namespace tagloom::testing_support {

bool MemorySink::Write(const char* data, std::size_t size) {
  // With a limit of 10 and 8 bytes held, a write of 5 keeps 2 and fails.
  if (file_.writeFailsAt && file_.bytes.size() + size > *file_.writeFailsAt) {
    file_.bytes.append(data, *file_.writeFailsAt - file_.bytes.size());
    return false;
  }
  file_.bytes.append(data, size);
  return true;
}

std::unique_ptr<ByteSource> MemoryFileServices::OpenForReading(const std::string& name) {
  const auto it = files.find(name);
  if (it == files.end() || it->second.directory || it->second.unreadable) return nullptr;
  return std::make_unique<StringSource>(it->second.bytes, 1 << 16, it->second.readFailsAt, it->second.closeFails);
}

std::unique_ptr<ByteSink> MemoryFileServices::Create(const std::string& name) {
  if (createFails) return nullptr;
  auto it = files.find(name);
  if (it != files.end() && it->second.directory) return nullptr;
  MemoryFile& file = files[name];
  // Only the bytes go: faults set on the entry beforehand still apply to the new sink, which
  // refers to it.
  file.bytes.clear();
  return std::make_unique<MemorySink>(file);
}

bool MemoryFileServices::SameFile(const std::string& first, const std::string& second) {
  const auto a = files.find(first);
  const auto b = files.find(second);
  if (a == files.end() || b == files.end()) return false;
  return first == second || (!a->second.identity.empty() && a->second.identity == b->second.identity);
}

}  // namespace tagloom::testing_support
