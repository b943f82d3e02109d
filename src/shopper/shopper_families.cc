// The command families of the frequent-shopper module: the sub-command tables. Words not
// listed here are answered as unknown commands.
#include "protocol/family_dispatch.h"
#include "protocol/help_texts.h"
#include "shopper/shopper_module.h"

namespace fidora {

namespace {

using FamilyHandler = void (TSDM::*)(TRxTx&);

// The entry calls the handler on `module`, which it holds by reference, so the module must outlive
// the entry; each table below lives only for one dispatch on this module.
SubCommand Entry(TSDM& module, std::string_view word, FamilyHandler handler) {
  return {word, [&module, handler](TRxTx& rx) { (module.*handler)(rx); }};
}

// The word HELP answers with `text`, which the lambda captures by reference rather than copying
// into the entry.
SubCommand HelpEntry(const std::vector<std::string>& text) {
  return {"HELP", [&text](TRxTx& rx) { AddHelpText(rx, text); }};
}

}  // namespace

// Each SHOPPER word maps to one TSDM member, EDIT_NUMBER next to EDIT; HELP answers with the
// shopper help text, and words are matched field style.
void TSDM::SHOPPER(TRxTx& rx) {
  const SubCommand table[] = {
      Entry(*this, "SEQ", &TSDM::SHOPPER_Seq),
      Entry(*this, "DOLLARS", &TSDM::SHOPPER_Dollars),
      Entry(*this, "SUMMARY", &TSDM::SHOPPER_Summary),
      Entry(*this, "READ", &TSDM::SHOPPER_Read),
      Entry(*this, "READEX", &TSDM::SHOPPER_ReadEx),
      Entry(*this, "APPEND", &TSDM::SHOPPER_Append),
      Entry(*this, "EDIT", &TSDM::SHOPPER_Edit),
      Entry(*this, "HISTORY", &TSDM::SHOPPER_History),
      HelpEntry(ShopperHelpText()),
      Entry(*this, "OFFER", &TSDM::SHOPPER_Offer),
      Entry(*this, "EDIT_NUMBER", &TSDM::SHOPPER_EditNumber),
  };
  DispatchFieldStyle(rx, table);
}

// CLUB knows only SUMMARY and HELP, matched token style, unlike SHOPPER.
void TSDM::CLUB(TRxTx& rx) {
  const SubCommand table[] = {
      Entry(*this, "SUMMARY", &TSDM::CLUB_Summary),
      HelpEntry(ClubHelpText()),
  };
  DispatchTokenStyle(rx, table);
}

// VOUCHER has no HELP entry, so HELP is answered here as an unknown command.
void TSDM::VOUCHER(TRxTx& rx) {
  const SubCommand table[] = {
      Entry(*this, "ADD", &TSDM::VOUCHER_Add),
      Entry(*this, "UNUSED", &TSDM::VOUCHER_Unused),
  };
  DispatchTokenStyle(rx, table);
}

void TSDM::DEBTOR(TRxTx& rx) {
  const SubCommand table[] = {
      Entry(*this, "OPER_DETAIL", &TSDM::DEBTOR_Oper_Detail),
      Entry(*this, "DBALANCE", &TSDM::DEBTOR_DBalance),
  };
  DispatchFieldStyle(rx, table);
}

// STOCK's table has a single entry and is still dispatched token style.
void TSDM::STOCK(TRxTx& rx) {
  const SubCommand table[] = {Entry(*this, "LOOK", &TSDM::STOCK_Look)};
  DispatchTokenStyle(rx, table);
}

}  // namespace fidora
