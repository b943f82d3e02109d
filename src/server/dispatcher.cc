#include "server/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/field_helpers.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "server/transaction_log.h"

namespace fidora {

namespace {

// The event an escaping error is reported under: the request's first line (at most
// kNamedRequestLength bytes of it) and the terminal's address.
constexpr size_t kNamedRequestLength = 200;

std::string DispatchEventName(const TRxTx& rx) {
  return "Net_Dispatch \"" + CurrentLine(rx).substr(0, kNamedRequestLength) + "\" from " +
         rx.PeerAddress;
}

// The encoded reply is handed over in one piece (the connection copies it, keeping the order
// of everything handed over), from a buffer kept for the next reply unless one made it large.
constexpr size_t kKeepReplyBuffer = 64 * 1024;

size_t LongestLine(const RequestLines& request) {
  size_t longest = 0;
  for (size_t i = 0; i < request.size(); ++i) longest = std::max(longest, request.View(i).size());
  return longest;
}

}  // namespace

void Dispatcher::SendReply(TRxTx& rx) {
  const TextLines& reply = rx.Reply();
  if (reply.empty() || !rx.Socket) return;
  reply_bytes_.clear();
  AppendEncodedReply(reply, reply_bytes_);
  rx.Socket->WriteText(reply_bytes_);
  if (reply_bytes_.capacity() > kKeepReplyBuffer) std::string().swap(reply_bytes_);
  if (view_.IsVisible()) view_.ShowReply(reply, reply.size() == 1);
}

void Dispatcher::SendFileAfterReply(TRxTx& rx) {
  if (IsBlank(rx.SendFileName) || !rx.Socket) return;
  if (auto file = FileSource::Open(rx.SendFileName)) {
    rx.Socket->WriteStream(std::move(file));
    return;
  }
  // Gone (or taken exclusively) since the reply was made: the terminal is not told.
  log_.WriteQuietly("Net_File - " + rx.SendFileName + " could not be sent");
}

std::string EncodeReply(const TextLines& reply) {
  std::string bytes;
  AppendEncodedReply(reply, bytes);
  return bytes;
}

void AppendEncodedReply(const TextLines& reply, std::string& out) {
  if (reply.empty()) return;
  if (reply.size() == 1) {
    out.append(reply.front()).append("\r\n");
    return;
  }
  size_t length = 0;
  for (const std::string& line : reply) length += line.size() + 2;
  const fmt::format_int digits(length);
  out.reserve(out.size() + length + digits.size() + 6);
  out.append("B\xA6")
      .append(digits.data(), digits.size())
      .append(
          "\xA6"
          "C\r\n");
  for (const std::string& line : reply) out.append(line).append("\r\n");
}

void Dispatcher::Dispatch(TRxTx& rx) {
  if (view_.IsVisible()) view_.ShowRequest(rx.Request().ToLines());
  tx_log_.LogTransaction(rx.Request(), "IN");
  rx.SendFileName.clear();
  rx.LineIndex = 0;
  rx.Reply().clear();
  rx.StopWatch().Reset();
  rx.StopWatch().Start();
  // An oversized line is refused before anything is copied or split: the work and memory of
  // a request stay proportional to what a terminal can sensibly send.
  if (const size_t longest = LongestLine(rx.Request()); longest > settings_.MaxLineBytes) {
    AddReply(rx, fmt::format("STAT\xA6"
                             "fMain.Net_Dispatch - Request line of {} bytes is longer "
                             "than the limit of {}",
                             longest, settings_.MaxLineBytes));
    SendReply(rx);
    tx_log_.LogTransaction(rx.Reply(), "OUT");
    return;
  }
  const std::string line = UpperCase(CurrentLine(rx));
  rx.Parser().SetSeparator(kFieldSeparator);
  rx.Parser().SetLine(line);

  const std::string word = rx.Parser().Field(1);
  const int handle = rx.Socket ? rx.Socket->ConnHandle() : -1;
  const auto started = std::chrono::steady_clock::now();
  const CommandEntry* entry = commands_.Find(word);
  try {
    if (!entry || !entry->handler) {
      ReplyUnknownCommand(rx, word);
    } else if (entry->by_reference) {
      entry->handler(rx);
    } else {
      TRxTx copy = rx;
      entry->handler(copy);
    }
  } catch (const std::exception& error) {
    // Nothing is sent for this request and no OUT record is written; the connection stays.
    errors_.Handle(DispatchEventName(rx), error.what());
    activity_.RequestAnswered(handle, word, entry != nullptr,
                              std::string("STAT\xA6") + error.what(),
                              std::chrono::steady_clock::now() - started);
    rx.SendFileName.clear();
    return;
  }

  SendReply(rx);
  activity_.RequestAnswered(handle, word, entry != nullptr,
                            rx.Reply().empty() ? "" : rx.Reply().back(),
                            std::chrono::steady_clock::now() - started);
  tx_log_.LogTransaction(rx.Reply(), "OUT");
  SendFileAfterReply(rx);
  rx.SendFileName.clear();
}

}  // namespace fidora
