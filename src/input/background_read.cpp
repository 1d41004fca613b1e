/*
 * Carries out one read at a time from a TableSource into a buffer it is given, starting at offset
 * at_ and taking up to room_ bytes. In thread mode, give() sets wanted_ under the mutex and wakes
 * run(), which reads outside the lock, stores result_ and sets done_; take() waits for done_ and
 * clears it. In on-request mode no thread or lock is used: read_now(), or take() itself, makes the
 * read inline.
 */
#include "input/background_read.h"

#include "base/quiet_thread.h"
#include "input/table_source.h"

namespace pairhits {

// Without a started thread there is nothing to stop. Otherwise stopping_ is set under the lock so
// that run() sees it at its next wait, and join() waits out a read in flight.
BackgroundRead::~BackgroundRead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool BackgroundRead::start(char* buffer) {
  buffer_ = buffer;
  wanted_ = true;
  // wanted_ is set before the thread exists, so run()'s first wait passes at once without a
  // notify.
  return start_quiet_thread(thread_, [this] { run(); });
}

void BackgroundRead::start_on_request(char* buffer) {
  on_request_ = true;
  give(buffer);
}

void BackgroundRead::read_now() {
  if (!on_request_ || !wanted_) return;
  wanted_ = false;
  result_ = source_.read(buffer_ + at_, room_);
}

long BackgroundRead::take() {
  if (on_request_) {
    read_now();
    return result_;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  done_ = false;
  return result_;
}

void BackgroundRead::give(char* buffer) {
  if (on_request_) {
    buffer_ = buffer;
    wanted_ = true;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    buffer_ = buffer;
    wanted_ = true;
  }
  changed_.notify_all();
}

void BackgroundRead::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return wanted_ || stopping_; });
    if (stopping_) return;
    wanted_ = false;
    // buffer_ is read while the lock is still held; the read itself runs unlocked so that take()
    // and the destructor are not blocked by a slow source.
    char* into = buffer_ + at_;
    lock.unlock();
    const long n = source_.read(into, room_);
    lock.lock();
    result_ = n;
    done_ = true;
    changed_.notify_all();
  }
}

}  // namespace pairhits
