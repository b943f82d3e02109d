/*
 * Tests the slot table for connections: slots are handed out lowest free first, found and released
 * by handle, capped at 200, cleared on reuse, and held back while still dispatching. MessageOf
 * turns an EAssertionFailed into its text so that refusals compare as strings.
 */
#include "net/socket_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "protocol/application_errors.h"
#include "support/log_objects.h"

namespace fidora {
namespace {

// Returns the text of an EAssertionFailed thrown by action, or "no error" if it returns; other
// exceptions pass through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAssertionFailed& e) {
    return e.what();
  }
  return "no error";
}

TEST(SocketListTest, SlotsAreTakenInOrderAndFoundByHandle) {
  test::LogObjects objects;
  auto list = std::make_unique<TSocketList>(objects.log, objects.errors);
  // Numbering starts at 1: the first handle takes slot 1, the second slot 2.
  EXPECT_EQ(&list->AllocateSlot(10), &list->Slot(1));
  EXPECT_EQ(&list->AllocateSlot(11), &list->Slot(2));
  EXPECT_EQ(list->FindSlot(11), &list->Slot(2));
  EXPECT_EQ(list->FindSlot(12), nullptr);
  list->ReleaseSlot(10);
  EXPECT_EQ(list->FindSlot(10), nullptr);
  // Releasing handle 10 frees slot 1, so handle 12 takes slot 1 and not slot 3.
  EXPECT_EQ(&list->AllocateSlot(12), &list->Slot(1));  // the first free one again
}

TEST(SocketListTest, The201stConnectionGetsNoSlot) {
  test::LogObjects objects;
  auto list = std::make_unique<TSocketList>(objects.log, objects.errors);
  for (int handle = 1; handle <= 200; ++handle) list->AllocateSlot(handle);
  EXPECT_EQ(MessageOf([&] { list->AllocateSlot(201); }), "Out of memory when allocating sockets");
  EXPECT_EQ(MessageOf([&] { list->ReleaseSlot(201); }),
            "Trying to deallocate a socket that does not exist.");
  EXPECT_EQ(list->SlotsInUse(), 200);
  list->ReleaseSlot(77);
  // Slot 77 is the only free one, so handle 201 lands there.
  EXPECT_EQ(&list->AllocateSlot(201), &list->Slot(77));
}

TEST(SocketListTest, ATakenSlotCarriesNothingOfItsLastConnection) {
  test::LogObjects objects;
  auto list = std::make_unique<TSocketList>(objects.log, objects.errors);
  TSocketFifo& slot = list->AllocateSlot(3);
  // Nine bytes: a complete line plus the partial "HALF", left behind with a request, a reply and a
  // file name to check each is cleared.
  slot.Write("NOW\r\nHALF", 9);
  slot.RxTx.Request() = {"OLD"};
  slot.RxTx.Reply() = {"OLD REPLY"};
  slot.RxTx.SendFileName = "/x";
  list->ReleaseSlot(3);
  TSocketFifo& again = list->AllocateSlot(4);
  ASSERT_EQ(&again, &slot);
  EXPECT_EQ(again.Available(), 0);
  EXPECT_TRUE(again.RxTx.Request().empty());
  EXPECT_TRUE(again.RxTx.Reply().empty());
  EXPECT_EQ(again.RxTx.SendFileName, "");
}

TEST(SocketListTest, ASlotStillDispatchingIsNotHandedOut) {
  test::LogObjects objects;
  auto list = std::make_unique<TSocketList>(objects.log, objects.errors);
  TSocketFifo& slot = list->AllocateSlot(3);
  // A busy slot is skipped even after its handle is released, so handle 4 gets slot 2 instead of
  // slot 1.
  slot.Busy = true;
  list->ReleaseSlot(3);
  EXPECT_EQ(&list->AllocateSlot(4), &list->Slot(2));
}

}  // namespace
}  // namespace fidora
