// Reads the table file for a reload on a thread of its own. Whatever lies in
// the table's place, a slow disk or a file that grew huge, the service's
// thread goes on relaying meanwhile; the outcome comes back on the
// io_context, as any other event does.
#pragma once

#include "entry_table.h"

#include <asio/io_context.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ostrel {

struct TableRead {
  bool found = false;  // a file is there, readable or not
  EntryTable table;
  // Why there is no table to apply; empty when the file was read.
  std::string unreadable;
};

// Reads and parses the file on the calling thread: at start, before the
// service relays anything.
TableRead ReadTableNow(const std::filesystem::path& file);

class TableReader {
 public:
  TableReader(asio::io_context& io, std::filesystem::path file);
  // A read still under way finishes on its own; its outcome is dropped.
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // Reads and parses the file, then calls done on the io_context's thread.
  void Read(std::function<void(TableRead)> done);
  // The reads asked for so far never call back.
  void Cancel() { ++generation_; }

 private:
  struct Shared;

  std::filesystem::path file_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t generation_ = 0;
};

}  // namespace ostrel
