#include "server/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "protocol/activity.h"
#include "protocol/application_errors.h"
#include "protocol/field_helpers.h"
#include "protocol/operator_view.h"
#include "protocol/server_settings.h"
#include "protocol/status_log.h"
#include "server/global_commands.h"
#include "server/server_commands.h"
#include "server/transaction_log.h"
#include "shopper/shopper_module.h"
#include "tables/data_module.h"

namespace fidora {

namespace {

// The handlers of the table see the dispatch's context; those put in by SetCommandHandler
// do not need it.
using TContextHandler = std::function<void(TRxTx& rx, const DispatchContext& context)>;

struct TCommandEntry {
  std::string_view word;
  TContextHandler handler;
  bool by_reference = false;
};

// A handler that needs nothing but the request.
template <void (*Handler)(TRxTx&)>
void Plain(TRxTx& rx, const DispatchContext&) {
  Handler(rx);
}

// The families of the two data modules answer once the module exists.
void DBF_Family(TRxTx& rx, const DispatchContext&) {
  if (TDM* module = DM())
    module->DBF(rx);
  else
    ReplyUnknownCommand(rx, rx.Parser().Field(1));
}

template <void (TSDM::*Family)(TRxTx&)>
void ShopperFamily(TRxTx& rx, const DispatchContext&) {
  if (TSDM* module = SDM())
    (module->*Family)(rx);
  else
    ReplyUnknownCommand(rx, rx.Parser().Field(1));
}

std::vector<TCommandEntry>& CommandTable() {
  static std::vector<TCommandEntry> table = {
      {"DBF", DBF_Family},
      {"VERS", Plain<Net_Vers>},
      {"SHOPPER", ShopperFamily<&TSDM::SHOPPER>},
      {"CLUB", ShopperFamily<&TSDM::CLUB>},
      {"VOUCHER", ShopperFamily<&TSDM::VOUCHER>},
      {"NOW", Plain<Net_Now>},
      {"GLOBAL", Plain<Net_Global>},
      {"REINDEX",
       [](TRxTx& rx, const DispatchContext& context) { Net_Reindex(rx, context.lock_wait); }},
      {"FILE", [](TRxTx& rx, const DispatchContext& context) { Net_File(rx, context.io); }, true},
      {"NAME", Plain<Net_Name>},
      {"STOCK", ShopperFamily<&TSDM::STOCK>},
      {"HELP", Plain<Net_Help>},
      {"DEBTOR", ShopperFamily<&TSDM::DEBTOR>},
  };
  return table;
}

TCommandEntry* FindCommand(std::string_view word) {
  for (TCommandEntry& entry : CommandTable())
    if (entry.word == word) return &entry;
  return nullptr;
}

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

void SendReply(TRxTx& rx) {
  const TLines& reply = rx.Reply();
  if (reply.empty() || !rx.Socket) return;
  static std::string bytes;
  bytes.clear();
  AppendEncodedReply(reply, bytes);
  rx.Socket->WriteText(bytes);
  if (bytes.capacity() > kKeepReplyBuffer) std::string().swap(bytes);
  if (Operator().IsVisible()) Operator().ShowReply(reply, reply.size() == 1);
}

void SendFileAfterReply(TRxTx& rx) {
  if (IsBlank(rx.SendFileName) || !rx.Socket) return;
  if (auto file = TFileSource::Open(rx.SendFileName)) {
    rx.Socket->WriteStream(std::move(file));
    return;
  }
  // Gone (or taken exclusively) since the reply was made: the terminal is not told.
  try {
    StatusLog("Net_File - " + rx.SendFileName + " could not be sent");
  } catch (const EInOutError&) {
  }
}

size_t LongestLine(const TRequestLines& request) {
  size_t longest = 0;
  for (size_t i = 0; i < request.size(); ++i) longest = std::max(longest, request.View(i).size());
  return longest;
}

}  // namespace

const std::vector<std::string_view>& CommandWords() {
  static const std::vector<std::string_view> words = [] {
    std::vector<std::string_view> result;
    for (const TCommandEntry& entry : CommandTable()) result.push_back(entry.word);
    return result;
  }();
  return words;
}

void SetCommandHandler(std::string_view word, TCommandHandler handler, bool by_reference) {
  TCommandEntry* entry = FindCommand(word);
  if (!entry) throw std::invalid_argument("not a command word: " + std::string(word));
  entry->handler = nullptr;
  if (handler)
    entry->handler = [handler = std::move(handler)](TRxTx& rx, const DispatchContext&) {
      handler(rx);
    };
  entry->by_reference = by_reference;
}

std::string EncodeReply(const TLines& reply) {
  std::string bytes;
  AppendEncodedReply(reply, bytes);
  return bytes;
}

void AppendEncodedReply(const TLines& reply, std::string& out) {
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

void Net_Dispatch(TRxTx& rx, const DispatchContext& context) {
  if (Operator().IsVisible()) Operator().ShowRequest(rx.Request().ToLines());
  context.tx_log.LogTransaction(rx.Request(), "IN");
  rx.SendFileName.clear();
  rx.LineIndex = 0;
  rx.Reply().clear();
  rx.StopWatch().Reset();
  rx.StopWatch().Start();
  // An oversized line is refused before anything is copied or split: the work and memory of
  // a request stay proportional to what a terminal can sensibly send.
  if (const size_t longest = LongestLine(rx.Request()); longest > ServerSettings().MaxLineBytes) {
    AddReply(rx, fmt::format("STAT\xA6"
                             "fMain.Net_Dispatch - Request line of {} bytes is longer "
                             "than the limit of {}",
                             longest, ServerSettings().MaxLineBytes));
    SendReply(rx);
    context.tx_log.LogTransaction(rx.Reply(), "OUT");
    return;
  }
  const std::string line = UpperCase(CurrentLine(rx));
  rx.Parser().SetSeparator(kFieldSeparator);
  rx.Parser().SetLine(line);

  const std::string word = rx.Parser().Field(1);
  const int handle = rx.Socket ? rx.Socket->ConnHandle() : -1;
  const auto started = std::chrono::steady_clock::now();
  const TCommandEntry* entry = FindCommand(word);
  try {
    if (!entry || !entry->handler) {
      ReplyUnknownCommand(rx, word);
    } else if (entry->by_reference) {
      entry->handler(rx, context);
    } else {
      TRxTx copy = rx;
      entry->handler(copy, context);
    }
  } catch (const std::exception& error) {
    // Nothing is sent for this request and no OUT record is written; the connection stays.
    HandleApplicationError(DispatchEventName(rx), error.what());
    Activity().RequestAnswered(handle, word, entry != nullptr,
                               std::string("STAT\xA6") + error.what(),
                               std::chrono::steady_clock::now() - started);
    rx.SendFileName.clear();
    return;
  }

  SendReply(rx);
  Activity().RequestAnswered(handle, word, entry != nullptr,
                             rx.Reply().empty() ? "" : rx.Reply().back(),
                             std::chrono::steady_clock::now() - started);
  context.tx_log.LogTransaction(rx.Reply(), "OUT");
  SendFileAfterReply(rx);
  rx.SendFileName.clear();
}

}  // namespace fidora
