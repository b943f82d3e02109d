#include "engine/table/open_table_cache.h"

#include <algorithm>

namespace fidora {

namespace {

// Closing may meet a failure (a header write of a damaged file): a kept table is closed
// because nobody needs it, so the failure is nobody's to hear.
void CloseQuietly(std::unique_ptr<TDataSetHandler>& handler) {
  try {
    handler.reset();
  } catch (...) {
  }
}

}  // namespace

OpenTableCache::OpenTableCache(size_t capacity, std::chrono::seconds idle)
    : capacity_(capacity), idle_(idle) {}

OpenTableCache::~OpenTableCache() {
  Clear();
}

void OpenTableCache::Keep(Key key, std::unique_ptr<TDataSetHandler> handler) {
  if (!handler) return;
  handler->on_filter_record = nullptr;
  handler->on_status = nullptr;
  bool suspended = false;
  try {
    suspended = capacity_ > 0 && handler->Suspend();
  } catch (...) {
    // A table that cannot be set aside cleanly is simply closed.
  }
  if (!suspended) {
    CloseQuietly(handler);
    return;
  }
  if (kept_.size() >= capacity_) {
    CloseQuietly(kept_.front().handler);
    kept_.erase(kept_.begin());
  }
  const auto now = handler->io().Now();
  kept_.push_back({std::move(key), std::move(handler), now});
}

std::unique_ptr<TDataSetHandler> OpenTableCache::Take(const Key& key) {
  // The most recently kept first: it has the freshest pages.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (!(it->key == key)) continue;
    std::unique_ptr<TDataSetHandler> handler = std::move(it->handler);
    kept_.erase(std::next(it).base());
    bool resumed = false;
    try {
      resumed = handler->Resume();
    } catch (...) {
      // A header that cannot be read is the fresh open's to report.
    }
    if (resumed) return handler;
    CloseQuietly(handler);
    return nullptr;
  }
  return nullptr;
}

void OpenTableCache::CloseIdle() {
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (it->handler->io().Now() - it->since >= idle_) {
      CloseQuietly(it->handler);
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
}

void OpenTableCache::Clear() {
  for (Kept& kept : kept_) CloseQuietly(kept.handler);
  kept_.clear();
}

}  // namespace fidora
