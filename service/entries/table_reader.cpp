#include "table_reader.h"

#include "platform/native_text.h"

#include <asio/post.hpp>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace ostrel {

// What the reading thread shares with the reader it reads for. The thread
// may outlive the reader (a read that hangs on a dead network share): it
// posts its outcome only while the reader is there.
struct TableReader::Shared {
  std::mutex mutex;
  asio::io_context* io = nullptr;     // null once the reader is gone; under mutex
  const TableReader* reader = nullptr;  // read and written on the io_context's thread only
};

TableRead ReadTableNow(const std::filesystem::path& file) {
  TableRead read;
  const std::string shown = reinterpret_cast<const char*>(file.u8string().c_str());
  read.found = true;
  try {
    read.found = LoadConfig(read.table, file);
    if (!read.found) read.unreadable = "no table file " + shown;
  } catch (const std::system_error& e) {
    read.unreadable = platform::ErrorText(e.code()) + ": " + shown;
  } catch (const std::bad_alloc&) {
    read.table.Clear();
    read.unreadable = "not enough memory to read " + shown;
  }
  return read;
}

TableReader::TableReader(asio::io_context& io, std::filesystem::path file)
    : file_(std::move(file)), shared_(std::make_shared<Shared>()) {
  shared_->io = &io;
  shared_->reader = this;
}

TableReader::~TableReader() {
  shared_->reader = nullptr;
  const std::lock_guard lock(shared_->mutex);
  shared_->io = nullptr;
}

void TableReader::Read(std::function<void(TableRead)> done) {
  const auto deliver = [shared = shared_, generation = generation_](std::shared_ptr<TableRead> read,
                                                                    std::function<void(TableRead)> done) {
    const std::lock_guard lock(shared->mutex);
    if (shared->io == nullptr) return;
    asio::post(*shared->io, [shared, generation, read = std::move(read), done = std::move(done)] {
      const TableReader* reader = shared->reader;
      if (reader != nullptr && reader->generation_ == generation) done(std::move(*read));
    });
  };
  try {
    // Detached: the service never waits for it, not even to stop.
    std::thread([deliver, file = file_, done]() mutable {
      deliver(std::make_shared<TableRead>(ReadTableNow(file)), std::move(done));
    }).detach();
  } catch (const std::system_error& e) {
    auto read = std::make_shared<TableRead>();
    read->found = true;
    read->unreadable = "cannot start the thread that reads the table: " + platform::ErrorText(e.code());
    deliver(std::move(read), std::move(done));
  }
}

}  // namespace ostrel
