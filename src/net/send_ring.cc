/*
 * Sends a batch of messages on many sockets through an io_uring mapped by hand. The constructor
 * sets the ring up and maps its rings and submission entries. SendAll writes one SENDMSG entry per
 * message, publishes the new tail and enters the kernel until a completion has come for each. Send
 * falls back to one plain sendmsg per message for a single message or a ring that is not Ready.
 * Unmap closes the ring and sets ring_fd_ to -1, which makes Ready false; it runs on a setup
 * failure, on a failed enter and on destruction.
 */
#include "net/send_ring.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fidora {

namespace {

int Setup(unsigned entries, io_uring_params& params) {
  return static_cast<int>(::syscall(__NR_io_uring_setup, entries, &params));
}

// IORING_ENTER_GETEVENTS makes the call also wait until min_complete completions are there.
int Enter(int fd, unsigned to_submit, unsigned min_complete) {
  return static_cast<int>(::syscall(__NR_io_uring_enter, fd, to_submit, min_complete,
                                    IORING_ENTER_GETEVENTS, nullptr, 0));
}

template <typename T>
T* At(void* base, uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

// Acquire and release order the ring indexes against the kernel's reads and writes of the entries
// they cover.
unsigned LoadAcquire(const unsigned* at) {
  return __atomic_load_n(at, __ATOMIC_ACQUIRE);
}

void StoreRelease(unsigned* at, unsigned value) {
  __atomic_store_n(at, value, __ATOMIC_RELEASE);
}

// One non-blocking sendmsg: the bytes it took, or -errno.
int64_t SendPlain(int fd, const msghdr& message) {
  for (;;) {
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    // An interrupted call is repeated; any other failure, EAGAIN included, goes back as -errno.
    if (errno != EINTR) return -errno;
  }
}

}  // namespace

SendRing::SendRing() {
  io_uring_params params{};
  // Completions are collected when we ask for them (no interrupt of the thread), and a failed
  // entry does not hold back the ones after it. Older kernels know neither.
  params.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SUBMIT_ALL;
  int fd = Setup(kEntries, params);
  // EINVAL is taken to mean the kernel does not know these flags, so setup is tried once more
  // without them.
  if (fd < 0 && errno == EINVAL) {
    params = {};
    fd = Setup(kEntries, params);
  }
  if (fd < 0) return;
  ring_fd_ = fd;
  // Only the single-mapping layout is handled, and a ring with fewer than kEntries slots could not
  // take a full batch; either way the ring is dropped and Ready becomes false.
  if (!(params.features & IORING_FEAT_SINGLE_MMAP) || params.sq_entries < kEntries) {
    Unmap();
    return;
  }
  // One mapping covers both rings, so it must reach the end of whichever lies further: the
  // submission index array or the completion entries.
  rings_size_ = std::max<size_t>(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                                 params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
  rings_ = ::mmap(nullptr, rings_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                  IORING_OFF_SQ_RING);
  entries_size_ = params.sq_entries * sizeof(io_uring_sqe);
  entries_ = ::mmap(nullptr, entries_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                    IORING_OFF_SQES);
  if (rings_ == MAP_FAILED || entries_ == MAP_FAILED) {
    Unmap();
    return;
  }
  sq_head_ = At<unsigned>(rings_, params.sq_off.head);
  sq_tail_ = At<unsigned>(rings_, params.sq_off.tail);
  sq_mask_ = At<unsigned>(rings_, params.sq_off.ring_mask);
  sq_array_ = At<unsigned>(rings_, params.sq_off.array);
  cq_head_ = At<unsigned>(rings_, params.cq_off.head);
  cq_tail_ = At<unsigned>(rings_, params.cq_off.tail);
  cq_mask_ = At<unsigned>(rings_, params.cq_off.ring_mask);
  cqes_ = At<io_uring_cqe>(rings_, params.cq_off.cqes);
}

SendRing::~SendRing() {
  Unmap();
}

void SendRing::Unmap() {
  if (rings_ && rings_ != MAP_FAILED) ::munmap(rings_, rings_size_);
  if (entries_ && entries_ != MAP_FAILED) ::munmap(entries_, entries_size_);
  rings_ = nullptr;
  entries_ = nullptr;
  if (ring_fd_ >= 0) ::close(ring_fd_);
  ring_fd_ = -1;
}

void SendRing::Send(const int* fds, const msghdr* messages, int64_t* results, int count) {
  // A ring brings nothing for one send.
  if (count > 1 && SendAll(fds, messages, results, count)) return;
  for (int i = 0; i < count; ++i) results[i] = SendPlain(fds[i], messages[i]);
}

bool SendRing::SendAll(const int* fds, const msghdr* messages, int64_t* results, int count) {
  if (!Ready() || count <= 0 || count > kEntries) return false;
  auto* entries = static_cast<io_uring_sqe*>(entries_);
  const unsigned first = *sq_tail_;  // only this side writes the tail
  for (int i = 0; i < count; ++i) {
    const unsigned index = (first + static_cast<unsigned>(i)) & *sq_mask_;
    io_uring_sqe& entry = entries[index];
    std::memset(&entry, 0, sizeof entry);
    entry.opcode = IORING_OP_SENDMSG;
    entry.fd = fds[i];
    // len 1 with the msghdr's address: the kernel reads the message from here, so it must stay in
    // place until its completion is reaped.
    entry.addr = reinterpret_cast<uintptr_t>(&messages[i]);
    entry.len = 1;
    // Never wait for room: a full socket answers -EAGAIN at once, like a non-blocking sendmsg.
    entry.msg_flags = MSG_NOSIGNAL | MSG_DONTWAIT;
    // user_data carries the message's index, so each completion finds its result slot whatever
    // order completions come back in.
    entry.user_data = static_cast<uint64_t>(i);
    sq_array_[index] = index;
    // Each result starts as -EIO, which stays for any send whose completion never arrives.
    results[i] = -EIO;
  }
  const unsigned end = first + static_cast<unsigned>(count);
  // The tail is published only after every entry is written, so the kernel sees the whole batch at
  // once.
  StoreRelease(sq_tail_, end);

  auto* completions = static_cast<io_uring_cqe*>(cqes_);
  int reaped = 0;
  while (reaped < count) {
    const int entered =
        Enter(ring_fd_, end - LoadAcquire(sq_head_), static_cast<unsigned>(count - reaped));
    if (entered < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) {
      // Read before Unmap, because the head lives in the mapping that Unmap removes.
      const bool none_taken = LoadAcquire(sq_head_) == first;
      Unmap();
      // Sends already taken by the kernel may have gone out: their connections fail (-EIO)
      // rather than send bytes twice.
      return !none_taken;
    }
    unsigned head = *cq_head_;
    const unsigned tail = LoadAcquire(cq_tail_);
    for (; head != tail; ++head) {
      const io_uring_cqe& completion = completions[head & *cq_mask_];
      const auto i = static_cast<size_t>(completion.user_data);
      // A completion whose index lies outside the batch still counts as reaped, but no result is
      // written for it.
      if (i < static_cast<size_t>(count)) results[i] = completion.res;
      ++reaped;
    }
    // Moving the completion head hands those slots back to the kernel.
    StoreRelease(cq_head_, head);
  }
  return true;
}

}  // namespace fidora
