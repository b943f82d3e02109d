/*
 * RequestLines on one byte buffer and a vector of end offsets: every way of filling the list ends
 * in AddLine, which appends the bytes and closes the line, and every read slices the buffer
 * through View between two offsets.
 */
#include "protocol/request_lines.h"

#include <algorithm>
#include <stdexcept>

#include "protocol/field_helpers.h"

namespace fidora {

RequestLines::RequestLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) AddLine(line);
}

RequestLines::RequestLines(const TextLines& lines) {
  for (const std::string& line : lines) AddLine(line);
}

RequestLines& RequestLines::operator=(std::initializer_list<std::string_view> lines) {
  clear();
  for (std::string_view line : lines) AddLine(line);
  return *this;
}

RequestLines& RequestLines::operator=(const TextLines& lines) {
  clear();
  for (const std::string& line : lines) AddLine(line);
  return *this;
}

std::string RequestLines::Value(std::string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::string_view line = View(static_cast<size_t>(index));
  // Everything after the first '=' is the value, so "NAME=a=b" gives "a=b".
  return std::string(line.substr(line.find('=') + 1));
}

int RequestLines::IndexOfName(std::string_view name) const {
  // The name is upper-cased once here, not once per line.
  const std::string wanted = UpperCase(name);
  for (size_t i = 0; i < size(); ++i)
    if (NamedValue(View(i), wanted)) return static_cast<int>(i);
  return -1;
}

TextLines RequestLines::ToLines() const {
  TextLines lines;
  lines.reserve(size());
  for (size_t i = 0; i < size(); ++i) lines.emplace_back(View(i));
  return lines;
}

void RequestLines::clear() {
  text_.clear();
  ends_.clear();
}

void RequestLines::Release() {
  // Swapping with empty containers frees their capacity, which clear keeps.
  std::string().swap(text_);
  std::vector<uint32_t>().swap(ends_);
}

void RequestLines::AddLine(std::string_view line) {
  text_.append(line);
  CloseLine();
}

void RequestLines::CloseLine() {
  // Offsets are 32-bit to cost four bytes per line, so text beyond that range is refused before an
  // offset could wrap.
  if (text_.size() > UINT32_MAX) throw std::length_error("request lines beyond 4 GiB");
  ends_.push_back(static_cast<uint32_t>(text_.size()));
}

bool operator==(const RequestLines& a, const RequestLines& b) {
  // Lists compare by closed-line content only; capacity and unclosed bytes play no part.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a.View(i) != b.View(i)) return false;
  return true;
}

}  // namespace fidora
